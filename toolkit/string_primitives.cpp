// Placeholder until the string primitives are built.
#include "toolkit/string_primitives.h"

namespace linechop {

void TrimBlanks(Text& text, const std::int16_t&, std::int16_t& newLength) { newLength = static_cast<std::int16_t>(text.size()); }
void RemoveChars(Text& text, const Text&, std::int16_t& newLength) { newLength = static_cast<std::int16_t>(text.size()); }
void LocateField(const Text&, const Text&, const std::int16_t&, std::int16_t& start, std::int16_t& length) { start = 1; length = 0; }
void UpperCase(Text& text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
}

}  // namespace linechop
