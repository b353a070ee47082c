// UTF-8 at the host's edge: only well-formed characters are characters, so
// no byte string can pass for a separator or a dot that is not one.
#include <gtest/gtest.h>

#include <string>

#include "host/cp437.h"

namespace linechop {
namespace {

TEST(Utf8Decoding, OnlyTheShortestFormOfACharacterIsOne) {
    struct Case {
        const char* what;
        std::string bytes;
        bool wellFormed;
        char32_t codePoint;  // when well-formed
    };
    // clang-format off
    const Case cases[] = {
        {"ASCII", "/", true, U'/'},
        {"two bytes", "\xC3\x87", true, 0xC7},
        {"three bytes", "\xE2\x95\xA9", true, 0x2569},
        {"four bytes", "\xF0\x9F\x98\x80", true, 0x1F600},
        {"last code point", "\xF4\x8F\xBF\xBF", true, 0x10FFFF},
        {"slash in two bytes", "\xC0\xAF", false, 0},
        {"A in two bytes", "\xC1\x81", false, 0},
        {"slash in three bytes", "\xE0\x80\xAF", false, 0},
        {"dot in four bytes", "\xF0\x80\x80\xAE", false, 0},
        {"a surrogate", "\xED\xA0\x80", false, 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, 0},
        {"a cut character", "\xE2\x95", false, 0},
        {"a lone continuation byte", "\x81", false, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::size_t pos = 0;
        char32_t codePoint = 0;
        EXPECT_EQ(DecodeUtf8(c.bytes, pos, codePoint), c.wellFormed) << c.what;
        EXPECT_GT(pos, 0u) << c.what;
        if (c.wellFormed) {
            EXPECT_EQ(codePoint, c.codePoint) << c.what;
            EXPECT_EQ(pos, c.bytes.size()) << c.what;
        }
    }
}

TEST(Utf8Decoding, OverlongSeparatorsInATailAreNoSeparators) {
    EXPECT_EQ(Utf8ToCp437("IN.TXT\xC0\xAFNT"), "IN.TXT?NT");
    EXPECT_EQ(Utf8ToCp437("\301\234ETC"), "?ETC");
    EXPECT_EQ(Utf8ToCp437("\303\207A"), "\200A");
    // A lead byte with too few bytes after it (Latin-1 text) takes none of them.
    EXPECT_EQ(Utf8ToCp437("caf\xE9/x"), "caf?/x");
    EXPECT_EQ(Utf8ToCp437("\xF7/;"), "?/;");
}

// Without UTF-8: frames in the VT100 line-drawing set (double lines as
// single ones), everything else as printable ASCII.
TEST(Cp437Glyphs, LineDrawingAndAsciiStandIns) {
    struct Case {
        std::uint8_t code;
        char line;
    };
    const Case frames[] = {{201, 'l'}, {187, 'k'}, {200, 'm'}, {188, 'j'}, {205, 'q'}, {186, 'x'},
                           {218, 'l'}, {191, 'k'}, {192, 'm'}, {217, 'j'}, {196, 'q'}, {179, 'x'},
                           {195, 't'}, {180, 'u'}, {193, 'v'}, {194, 'w'}, {197, 'n'}, {206, 'n'},
                           {204, 't'}, {185, 'u'}, {202, 'v'}, {203, 'w'}, {213, 'l'}, {190, 'j'}};
    for (const Case& c : frames) EXPECT_EQ(LineDrawingGlyph(c.code), c.line) << int(c.code);
    for (int code = 0; code < 256; ++code) {
        const bool frame = code >= 179 && code <= 218;
        EXPECT_EQ(LineDrawingGlyph(static_cast<std::uint8_t>(code)) != 0, frame) << code;
        const char standIn = AsciiStandIn(static_cast<std::uint8_t>(code));
        EXPECT_TRUE(standIn >= 32 && standIn <= 126) << code;
        if (code >= 32 && code <= 126) {
            EXPECT_EQ(standIn, code);
        }
    }
    EXPECT_EQ(AsciiStandIn(0), ' ');
    EXPECT_EQ(AsciiStandIn(130), 'e');  // é
    EXPECT_EQ(AsciiStandIn(142), 'A');  // Ä
    EXPECT_EQ(AsciiStandIn(176), '.');  // the light shade of the window shadow
    EXPECT_EQ(AsciiStandIn(249), '.');  // the splash's dots
    EXPECT_EQ(AsciiStandIn(250), '.');
    EXPECT_EQ(AsciiStandIn(15), '*');
    EXPECT_EQ(AsciiStandIn(255), ' ');
}

}  // namespace
}  // namespace linechop
