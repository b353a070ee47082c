// The in-place string primitives that PARSDLIM and STRIP are built from.
#include "toolkit/string_primitives.h"

#include <array>
#include <cstring>

namespace linechop {
namespace {

// Without the unsigned cast, codes from 128 up could be negative and pass for blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Narrows without a check, so lengths must stay within 32767.
std::int16_t Length16(std::size_t n) { return static_cast<std::int16_t>(n); }

}  // namespace

// With mode 3, " ab  " first shrinks to length 3 from the right, then "ab" moves to the front and
// the new length is 2. The buffer then holds "abb  ", so a caller must cut it.
void TrimBlanks(Text& text, const std::int16_t& mode, std::int16_t& newLength) {
    std::size_t length = text.size();
    if (length == 0) {
        newLength = 0;
        return;
    }
    if (mode & 2) {
        while (length > 0 && IsBlank(text[length - 1])) --length;
        if (length == 0) {
            newLength = 0;
            return;
        }
    }
    if (mode & 1) {
        std::size_t leading = 0;
        while (leading < length && IsBlank(text[leading])) ++leading;
        if (leading == length) {
            newLength = 0;
            return;
        }
        if (leading > 0) {
            // Source and target overlap, which memmove allows and memcpy does not.
            std::memmove(text.data(), text.data() + leading, length - leading);
            length -= leading;
        }
    }
    newLength = Length16(length);
}

void RemoveChars(Text& text, const Text& removalSet, std::int16_t& newLength) {
    if (text.empty()) {
        newLength = 0;
        return;
    }
    // One pass with every character of the set marked gives the same first
    // characters as removing the set's characters one after the other.
    std::array<bool, 256> removed{};
    for (char c : removalSet) removed[static_cast<unsigned char>(c)] = true;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // kept never runs ahead of i, so writing in place cannot overwrite a character not yet
        // read.
        if (!removed[static_cast<unsigned char>(c)]) text[kept++] = c;
    }
    newLength = Length16(kept);
}

void LocateField(const Text& text, const Text& delimiter, const std::int16_t& fieldNumber, std::int16_t& start,
                 std::int16_t& length) {
    if (delimiter.empty()) {
        length = -1;
        return;
    }
    if (text.empty()) {
        start = 1;
        length = 0;
        return;
    }
    const char mark = delimiter[0];
    // 256 becomes 0, which the counter below also reaches at the 256th field, so the two still
    // meet.
    const std::uint8_t wanted = static_cast<std::uint8_t>(fieldNumber);
    std::uint8_t field = 1;
    std::size_t fieldStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != mark) continue;
        if (field == wanted) {
            start = Length16(fieldStart + 1);
            length = Length16(i - fieldStart);
            return;
        }
        ++field;  // 255 wraps to 0
        fieldStart = i + 1;
    }
    // The last field has no delimiter behind it and is settled here. In "a," field 2 gets start 3
    // and length 0.
    if (field == wanted) {
        start = Length16(fieldStart + 1);
        length = Length16(text.size() - fieldStart);
    } else {
        start = Length16(text.size() + 1);
        length = 0;
    }
}

void UpperCase(Text& text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
}

}  // namespace linechop
