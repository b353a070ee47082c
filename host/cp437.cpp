// Code page 437 glyphs as Unicode, and the way back.
#include "host/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace linechop {
namespace {

// Codes 1 to 31 and 127 show as their glyphs; code 0 shows as a blank.
// clang-format off
constexpr std::array<char32_t, 256> kGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

// Codes 179 to 218 in the VT100 line-drawing set: j k l m corners, q x
// lines, t u v w tees, n the cross.
constexpr std::string_view kLineDrawing = "xuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";
// LineDrawingGlyph indexes this string with code - 179, so it needs one letter for each of the 40
// codes. A letter left out would shift all the ones after it; the build stops here instead.
static_assert(kLineDrawing.size() == 218 - 179 + 1);

// Codes 0 to 31 and 127 to 255 as ASCII look-alikes.
constexpr std::string_view kLowStandIns = " oo++++.#o#mfdd*><|!PS_|^v><L-^v";
// clang-format off
constexpr std::string_view kHighStandIns =
    "^"
    "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao?--%%!<>"
    ".:#|+++++++|++++" "+++++-++++++++=+" "+++++++++++#####"
    "aBGpSsutFTOd8fen" "=+><||/~o..vn2# ";
// clang-format on
static_assert(kLowStandIns.size() == 32 && kHighStandIns.size() == 129);

// One pair of the reverse table, kept sorted by codePoint so that Cp437FromCodePoint can search it
// by halves.
struct ReverseEntry {
    char32_t codePoint;
    std::uint8_t code;
};

constexpr std::array<ReverseEntry, 256> MakeReverse() {
    std::array<ReverseEntry, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = {kGlyphs[i], static_cast<std::uint8_t>(i)};
    // Code 0 and code 32 both show as U+0020; the way back gives 32.
    table[0] = {0x0020, 32};
    // lower_bound in Cp437FromCodePoint relies on ascending code points. For equal ones the higher
    // code goes first; with entry 0 rewritten above, the two U+0020 entries are identical and
    // either gives 32.
    std::sort(table.begin(), table.end(), [](const ReverseEntry& a, const ReverseEntry& b) {
        return a.codePoint < b.codePoint || (a.codePoint == b.codePoint && a.code > b.code);
    });
    return table;
}

const std::array<ReverseEntry, 256> kReverse = MakeReverse();

}  // namespace

// Chooses the sequence length by the size of the code point: the first byte carries the length
// mark and the top bits, each later one six more bits. U+00E9 becomes C3 A9. Nothing is checked
// here; the callers pass entries of kGlyphs.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // For U+2665, c >> 12 is 2 and gives E2; the middle six bits are 0x19 and give 99; the low
        // six are 0x25 and give A5.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// No range check is needed: a std::uint8_t ends at 255 and the table has 256 entries.
char32_t Cp437Glyph(std::uint8_t code) { return kGlyphs[code]; }

void AppendGlyphUtf8(std::string& out, std::uint8_t code) { AppendUtf8(out, kGlyphs[code]); }

// Code 201, a double corner, reads index 22 and gives l, the same letter as the single corner 218
// at index 39. The range test must come before the index.
char LineDrawingGlyph(std::uint8_t code) { return code >= 179 && code <= 218 ? kLineDrawing[code - 179] : 0; }

char AsciiStandIn(std::uint8_t code) {
    if (code < 32) return kLowStandIns[code];
    if (code < 127) return static_cast<char>(code);
    // Index 0 stands for code 127, so code 255 reads index 128, the last of the 129 characters.
    return kHighStandIns[code - 127];
}

std::string GlyphsToUtf8(std::string_view cp437) {
    std::string out;
    // One byte for each code is only the least the result can take: a glyph from U+0800 up needs
    // three, and the string then grows by itself.
    out.reserve(cp437.size());
    for (char c : cp437) AppendGlyphUtf8(out, static_cast<std::uint8_t>(c));
    return out;
}

int Cp437FromCodePoint(char32_t codePoint) {
    auto it = std::lower_bound(kReverse.begin(), kReverse.end(), codePoint,
                               [](const ReverseEntry& e, char32_t c) { return e.codePoint < c; });
    // lower_bound may stop at a larger neighbour or at the end, so equality is tested before the
    // code is used. U+2665 gives 3; U+0009 gives -1, because no entry holds a control character's
    // code point.
    if (it == kReverse.end() || it->codePoint != codePoint) return -1;
    return it->code;
}

std::string Cp437ToUtf8Name(std::string_view cp437) {
    // Names keep their control bytes and ASCII as they are: only codes 128
    // to 255 become their glyphs.
    std::string out;
    out.reserve(cp437.size());
    for (char c : cp437) {
        auto code = static_cast<std::uint8_t>(c);
        // The test needs the unsigned copy: where char is signed, byte 0x82 would be negative and
        // pass as ASCII. Here it becomes U+00E9, written C3 A9.
        if (code < 128) out.push_back(c);
        else AppendUtf8(out, kGlyphs[code]);
    }
    return out;
}

bool DecodeUtf8(std::string_view in, std::size_t& pos, char32_t& codePoint) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
    unsigned char b0 = byte(pos);
    int extra = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
        codePoint = b0;
        ++pos;
        return true;
    }
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
    } else {
        ++pos;
        return false;
    }
    // A character cut short ends before the first byte that does not
    // continue it: a "/" after a stray lead byte is still a "/".
    for (int i = 1; i <= extra; ++i) {
        if (pos + i >= in.size() || (byte(pos + i) & 0xC0) != 0x80) {
            pos += i;
            return false;
        }
        c = (c << 6) | (byte(pos + i) & 0x3F);
    }
    pos += extra + 1;
    // Only the shortest form of a character is one: an overlong form ("/" as
    // C0 AF) would slip a separator past every check made on the bytes.
    // Surrogates and values past U+10FFFF are no characters either.
    static constexpr char32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (c < kLeast[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    codePoint = c;
    return true;
}

std::string Utf8ToCp437(std::string_view utf8, char unknown) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c = 0;
        if (!DecodeUtf8(utf8, pos, c)) {
            // DecodeUtf8 has already moved pos, so the loop can go on; each failed call leaves one
            // unknown in the result.
            out.push_back(unknown);
            continue;
        }
        // ASCII goes around the reverse table, which has no entries for the code points 0 to 31
        // and 127. Without this a tab in the text would become unknown.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        int code = Cp437FromCodePoint(c);
        out.push_back(code < 0 ? unknown : static_cast<char>(code));
    }
    return out;
}

}  // namespace linechop
