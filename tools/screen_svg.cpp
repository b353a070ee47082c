// The visible screen as a standalone SVG picture: page 0 in the sixteen text
// colours, code page 437 glyphs in a monospace font placed cell by cell,
// blinking characters and the hardware cursor blinking as they do on the
// display.
#include "tools/screen_svg.h"

#include <array>
#include <cstdint>
#include <string>

#include "host/cp437.h"

namespace linechop {
namespace {

constexpr int kCellWidth = 9;
constexpr int kCellHeight = 17;
// A size at which a common monospace font's box-drawing glyphs span the whole
// cell, so that frames join up.
// Tenths of a pixel: a size at which a common monospace font advances one cell
// a glyph and its box-drawing glyphs span a little more than the cell height,
// so that frames join up, and the baseline that centres them on the cell.
constexpr int kFontSizeTenths = 150;
constexpr int kBaselineTenths = 137;  // from the top of a cell
// The display shows a blinking character for half of each blink period.
constexpr const char* kBlinkPeriod = "1.07s";

constexpr std::array<const char*, 16> kPalette = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

std::string Tenths(int tenths) {
    std::string out = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        out.push_back('.');
        out.push_back(static_cast<char>('0' + tenths % 10));
    }
    return out;
}

int Foreground(std::uint8_t attribute) { return attribute & 0x0F; }
int Background(std::uint8_t attribute) { return (attribute >> 4) & 0x07; }
bool Blinks(std::uint8_t attribute) { return (attribute & 0x80) != 0; }

bool ShowsBlank(std::uint8_t code) {
    char32_t glyph = Cp437Glyph(code);
    return glyph == U' ' || glyph == U'\u00A0';
}

void AppendEscapedGlyph(std::string& out, std::uint8_t code) {
    switch (Cp437Glyph(code)) {
        case U'&': out += "&amp;"; return;
        case U'<': out += "&lt;"; return;
        case U'>': out += "&gt;"; return;
        case U'"': out += "&quot;"; return;
        case U'\'': out += "&apos;"; return;
        default: AppendGlyphUtf8(out, code);
    }
}

std::string BlinkAnimation() {
    return std::string("<animate attributeName=\"visibility\" values=\"visible;hidden\" dur=\"") + kBlinkPeriod +
           "\" calcMode=\"discrete\" repeatCount=\"indefinite\"/>";
}

void AppendRect(std::string& out, int x, int y, int width, int height, int color) {
    out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) + "\" fill=\"" + kPalette[color] + "\"/>\n";
}

// One row's background: a rectangle for every run of cells of one colour
// other than black (the picture's ground).
void AppendBackgrounds(std::string& out, const Screen& screen, int row) {
    int column = 1;
    while (column <= kColumns) {
        const int color = Background(screen.attribute(row, column));
        int end = column;
        while (end + 1 <= kColumns && Background(screen.attribute(row, end + 1)) == color) ++end;
        if (color != 0)
            AppendRect(out, (column - 1) * kCellWidth, (row - 1) * kCellHeight, (end - column + 1) * kCellWidth,
                       kCellHeight, color);
        column = end + 1;
    }
}

// One row's characters of one blink state: a text element for every run of
// visible glyphs of one foreground colour, each at its first cell and held to
// the width of its cells, whatever the font's own advance.
void AppendGlyphs(std::string& out, const Screen& screen, int row, bool blinking) {
    auto visible = [&](int column) {
        return !ShowsBlank(screen.character(row, column)) && Blinks(screen.attribute(row, column)) == blinking;
    };
    int column = 1;
    while (column <= kColumns) {
        if (!visible(column)) {
            ++column;
            continue;
        }
        const int color = Foreground(screen.attribute(row, column));
        std::string glyphs;
        int end = column;
        for (; end <= kColumns && visible(end) && Foreground(screen.attribute(row, end)) == color; ++end)
            AppendEscapedGlyph(glyphs, screen.character(row, end));
        out += "<text x=\"" + std::to_string((column - 1) * kCellWidth) + "\" y=\"" +
               Tenths((row - 1) * kCellHeight * 10 + kBaselineTenths) + "\" textLength=\"" +
               std::to_string((end - column) * kCellWidth) + "\" fill=\"" + kPalette[color] + "\">" + glyphs +
               "</text>\n";
        column = end;
    }
}

void AppendCursor(std::string& out, const Screen& screen, const CursorView& cursor) {
    if (cursor.shape == CursorShape::Hidden) return;
    if (cursor.row < 1 || cursor.row > kRows || cursor.column < 1 || cursor.column > kColumns) return;
    const int color = Foreground(screen.attribute(cursor.row, cursor.column));
    const int x = (cursor.column - 1) * kCellWidth;
    const int top = (cursor.row - 1) * kCellHeight;
    const int height = cursor.shape == CursorShape::Block ? kCellHeight : 2;
    const int y = top + kCellHeight - height;
    out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
           std::to_string(kCellWidth) + "\" height=\"" + std::to_string(height) + "\" fill=\"" + kPalette[color] +
           "\">" + BlinkAnimation() + "</rect>\n";
}

}  // namespace

std::string ScreenSvg(const Screen& screen, const CursorView& cursor) {
    const int width = kColumns * kCellWidth;
    const int height = kRows * kCellHeight;
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
           "\">\n";
    AppendRect(out, 0, 0, width, height, 0);
    for (int row = 1; row <= kRows; ++row) AppendBackgrounds(out, screen, row);

    out += "<g font-family=\"'DejaVu Sans Mono', 'Liberation Mono', Consolas, monospace\" font-size=\"" +
           Tenths(kFontSizeTenths) + "\">\n";
    for (int row = 1; row <= kRows; ++row) AppendGlyphs(out, screen, row, false);
    std::string blinking;
    for (int row = 1; row <= kRows; ++row) AppendGlyphs(blinking, screen, row, true);
    if (!blinking.empty()) out += "<g>" + BlinkAnimation() + "\n" + blinking + "</g>\n";
    out += "</g>\n";
    AppendCursor(out, screen, cursor);
    out += "</svg>\n";
    return out;
}

}  // namespace linechop
