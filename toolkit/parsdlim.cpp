// PARSDLIM, built from the string primitives: RemoveChars counts the
// delimiters, LocateField finds each field, TrimBlanks trims it.
#include "toolkit/parsdlim.h"

#include "toolkit/string_primitives.h"

namespace linechop {

void PARSDLIM(const Text& text, const Text& delimiter, FieldList& fields, std::int16_t& count,
              const std::int16_t& trimMode) {
    if (text.empty() || delimiter.size() != 1) {
        count = 0;
        return;
    }
    // RemoveChars overwrites its argument, and LocateField still needs the text intact, so the
    // counting works on a copy.
    Text work = text;
    std::int16_t remaining = 0;
    RemoveChars(work, delimiter, remaining);
    // Delimiters removed, plus one: "a,b,,c" has 6 characters, 3 remain, so there are 4 fields.
    const long found = static_cast<long>(text.size()) - remaining + 1;
    if (found > kTextLimit) {
        count = 0;
        return;
    }
    count = static_cast<std::int16_t>(found);

    // Fresh empty elements mean that a field of length 0 needs no assignment below.
    fields.assign(static_cast<std::size_t>(count) + 1, Text());
    for (int i = 1; i <= count; ++i) {
        const std::int16_t number = static_cast<std::int16_t>(i);
        std::int16_t start = 0;
        std::int16_t length = 0;
        LocateField(text, delimiter, number, start, length);
        Text& field = fields[static_cast<std::size_t>(i)];
        // LocateField counts positions from 1, assign from 0.
        if (length > 0) field.assign(text, static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length));
        if (trimMode != 0) {
            std::int16_t trimmed = 0;
            TrimBlanks(field, trimMode, trimmed);
            // TrimBlanks only reports the length; the cut happens here.
            field.resize(static_cast<std::size_t>(trimmed));
        }
    }
}

}  // namespace linechop
