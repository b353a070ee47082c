// Code page 437 at the host's edge: glyphs for the screen and the streams,
// and UTF-8 names and keys back into code page 437.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace linechop {

char32_t Cp437Glyph(std::uint8_t code);
void AppendGlyphUtf8(std::string& out, std::uint8_t code);
// Any code point as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);
// For a terminal without UTF-8: the character of the VT100 line-drawing set
// that draws a frame glyph (codes 179 to 218; double lines become single
// ones), 0 for every other code.
char LineDrawingGlyph(std::uint8_t code);
// A plain ASCII character in place of a glyph: itself for 32 to 126, a
// blank for 0, a look-alike for the rest.
char AsciiStandIn(std::uint8_t code);
// Every byte as its glyph in UTF-8 (code 0 as a blank).
std::string GlyphsToUtf8(std::string_view cp437);
// The code page 437 code of a Unicode character, -1 if it has none.  ASCII
// maps to itself; the glyphs of codes 1 to 31 and 127 map back to them.
int Cp437FromCodePoint(char32_t codePoint);
// A name for the file system: ASCII and control bytes as they are, 128 to 255
// as the UTF-8 of their glyphs.
std::string Cp437ToUtf8Name(std::string_view cp437);
// One UTF-8 character at pos (advanced past it); false for a malformed one.
bool DecodeUtf8(std::string_view in, std::size_t& pos, char32_t& codePoint);
// UTF-8 text into code page 437; characters without a form become `unknown`.
std::string Utf8ToCp437(std::string_view utf8, char unknown = '?');

}  // namespace linechop
