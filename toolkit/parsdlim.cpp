// Placeholder until PARSDLIM is built: a plain split.
#include "toolkit/parsdlim.h"

namespace linechop {

void PARSDLIM(const Text& text, const Text& delimiter, FieldList& fields, std::int16_t& count, const std::int16_t&) {
    if (text.empty() || delimiter.size() != 1) { count = 0; return; }
    fields.assign(1, Text());
    std::size_t start = 0;
    for (;;) {
        std::size_t p = text.find(delimiter[0], start);
        fields.push_back(text.substr(start, p == Text::npos ? Text::npos : p - start));
        if (p == Text::npos) break;
        start = p + 1;
    }
    count = static_cast<std::int16_t>(fields.size() - 1);
}

}  // namespace linechop
