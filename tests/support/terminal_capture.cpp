/*
 * Turns a terminal capture with colour escapes into a PC screen dump: rows of text, then rows of
 * attribute bytes. CaptureToScreenDump walks the bytes once and hands each escape that ends in 'm'
 * to Apply, which updates a single Rendition. A character takes its attribute from that Rendition
 * as it stands when the character is reached, so the order of the capture matters. The Rendition
 * is not reset between rows, and cells the capture never reaches have no attribute.
 */
#include "support/terminal_capture.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "host/screen.h"

namespace linechop::testing {
namespace {

// The terminal's colour order (1 red, 4 blue) in the PC's (1 blue, 4 red);
// the table is its own inverse.
constexpr std::array<int, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

// This and kOther are negative, so they cannot clash with colours 0 to 15 and one test in
// attribute() rejects both.
constexpr int kDefault = -1;  // the terminal's default colour
constexpr int kOther = -2;    // a colour no PC attribute has

struct Rendition {
    int foreground = kDefault;  // terminal colour 0..15
    int background = kDefault;
    bool blink = false;
    bool other = false;  // bold, dim, italic, underline, reverse, hidden, strike, overline

    // The PC attribute, or -1.
    int attribute() const {
        // The background has only three bits in the byte, since the top bit is blink, so bright
        // backgrounds are rejected.
        if (other || foreground < 0 || background < 0 || background > 7) return -1;
        // Only the low three bits change order; bit 3 is brightness in both. Bright red (9) on
        // blue (4) becomes 12 on 1, which is 0x1C, or 0x9C with blink.
        const int fg = (foreground & 8) | kPcColour[foreground & 7];
        return (blink ? 0x80 : 0) | kPcColour[background] << 4 | fg;
    }
};

// An extended colour (38 or 48): "5;n" or "2;r;g;b".  Moves k past it.
int ExtendedColour(const std::vector<int>& codes, std::size_t& k) {
    // k is left on the last code used, because the caller's loop steps past it: for 38;5;12 it
    // moves from 0 to 2.
    if (k + 1 < codes.size() && codes[k + 1] == 5 && k + 2 < codes.size()) {
        const int n = codes[k + 2];
        k += 2;
        return n >= 0 && n < 16 ? n : kOther;
    }
    if (k + 1 < codes.size() && codes[k + 1] == 2) {
        // Stops at the last code when the colour values are cut short.
        k = std::min(k + 4, codes.size() - 1);
        return kOther;
    }
    return kOther;
}

void Apply(Rendition& r, std::string_view parameters) {
    std::vector<int> codes;
    int value = 0;
    bool any = false;
    for (char c : parameters) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            any = true;
        } else {  // ';' between codes, ':' before sub-parameters: both end a number
            codes.push_back(any ? value : 0);
            value = 0;
            any = false;
        }
    }
    // The last number has no separator after it. Empty parameters therefore give the single code
    // 0, a full reset.
    codes.push_back(any ? value : 0);
    for (std::size_t k = 0; k < codes.size(); ++k) {
        // 25 has to be tested before the range 22 to 29, or the end of blinking would clear other
        // instead. The values after 58 are consumed although unused; otherwise 58;5;1 would switch
        // on blink and bold.
        const int code = codes[k];
        if (code == 0) r = Rendition{};
        else if (code == 5 || code == 6) r.blink = true;
        else if (code == 25) r.blink = false;
        else if ((code >= 1 && code <= 4) || (code >= 7 && code <= 9) || code == 21 || code == 53) r.other = true;
        else if (code >= 22 && code <= 29) r.other = false;
        else if (code >= 30 && code <= 37) r.foreground = code - 30;
        else if (code >= 90 && code <= 97) r.foreground = code - 90 + 8;
        else if (code == 39) r.foreground = kDefault;
        else if (code >= 40 && code <= 47) r.background = code - 40;
        else if (code >= 100 && code <= 107) r.background = code - 100 + 8;
        else if (code == 49) r.background = kDefault;
        else if (code == 38) r.foreground = ExtendedColour(codes, k);
        else if (code == 48) r.background = ExtendedColour(codes, k);
        else if (code == 58) ExtendedColour(codes, k);  // underline colour: not shown by a PC
    }
}

// A stray continuation byte counts as 1, so the walk always moves forward.
std::size_t Utf8Length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::string CaptureToScreenDump(const std::string& capture) {
    std::vector<std::string> text(kRows);
    std::vector<std::vector<int>> attributes(kRows, std::vector<int>(kColumns, -1));
    Rendition rendition;
    std::size_t at = 0;
    for (int row = 0; row < kRows && at < capture.size(); ++row) {
        int column = 0;
        while (at < capture.size() && capture[at] != '\n') {
            if (capture[at] == '\x1b' && at + 1 < capture.size() && capture[at + 1] == '[') {
                // Parameters run up to the first byte from 0x40 to 0x7E. Sequences ending in
                // something other than 'm' are skipped without effect.
                std::size_t end = at + 2;
                while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7E)) ++end;
                if (end < capture.size() && capture[end] == 'm')
                    Apply(rendition, std::string_view(capture).substr(at + 2, end - at - 2));
                // For an unfinished sequence this lands beyond the capture, which ends both loops.
                at = end + 1;
                continue;
            }
            const std::size_t length =
                std::min(Utf8Length(static_cast<unsigned char>(capture[at])), capture.size() - at);
            // Characters past the last column are dropped but still consumed, so the next row
            // starts in the right place.
            if (column < kColumns) {
                text[row].append(capture, at, length);
                attributes[row][column] = rendition.attribute();
            }
            ++column;
            at += length;
        }
        ++at;  // the line end
        while (!text[row].empty() && text[row].back() == ' ') text[row].pop_back();
    }
    // Blanks were trimmed from the text only; every row still prints an attribute for each column.
    std::string out;
    for (const std::string& line : text) out += line + '\n';
    char hex[8];
    for (const std::vector<int>& line : attributes) {
        for (int attribute : line) {
            if (attribute < 0) {
                out += "--";
            } else {
                std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(attribute & 0xFF));
                out += hex;
            }
        }
        out += '\n';
    }
    return out;
}

}  // namespace linechop::testing
