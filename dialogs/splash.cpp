// The opening splash: a starfield seeded from the clock, the banner row, the
// product name and a description in two double-line boxes, then ten counted
// seconds.  Everything goes through the console.
#include "dialogs/splash.h"

#include "dialogs/credit_lines.h"
#include "dialogs/screen_rows.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/text_ops.h"
#include "toolkit/dos_utils.h"

namespace linechop {
namespace {

constexpr int kStarPasses = 200;
// Items 1 to 5 are star colours, 6 to 10 star characters; item 11 is never used.
constexpr int kStarTable[12] = {0, 27, 1, 15, 31, 3, 249, 46, 250, 249, 46, 250};

constexpr std::uint16_t kSplashSeconds = 10;

// The whole part of the next random number times scale; the product of a
// 24-bit fraction and a small whole number is exact in a double.
int WholePart(Machine& m, int scale) { return static_cast<int>(FloorReal(static_cast<double>(NextRandom(m)) * scale)); }

void DrawStars(Machine& m) {
    for (int pass = 0; pass < kStarPasses; ++pass) {
        const int r1 = WholePart(m, 6);
        const int r2 = WholePart(m, 24);
        const int r3 = WholePart(m, 80);
        const int r4 = WholePart(m, 6);
        if (r1 == 0 || r2 == 0 || r3 == 0 || r4 == 0) continue;
        SetCursor(m, r2, r3);
        SetColors(m, kStarTable[r4], 0, 0);
        PrintText(m, CharText(m, kStarTable[5 + r1]), true);
    }
}

// "Evaluator" at the left, the notice ending in column 80, in the colours in force.
void DrawBanner(Machine& m) {
    const Text left = "Evaluator";
    const int gap = 80 - TextLength(left) - TextLength(kBannerNotice);
    SetCursor(m, 2, 1);
    PrintText(m, JoinText(m, JoinText(m, left, Spaces(m, gap)), kBannerNotice), true);
}

void DrawTexts(Machine& m) {
    using namespace color;
    const ScreenRows rows = {
        {9, 23, {{"Thank you for evaluating ", Red}, {"LINECHOP", LightRed}, {". ", Red}}},
        {11, 23, {{"  This was written to split larger ", Red}}},
        {12, 23, {{"files off into smaller, workable ", Red}}},
        {13, 23, {{"files for use with some memory-", Red}}},
        {14, 23, {{"restrictive editors or tools.", Red}}},
        {16, 23, {{"  We hope you find LINECHOP a useful", Red}}},
        {17, 23, {{"tool in your environment.", Red}}},
        {19, 23, {{"  Thanks again!", LightRed}}},
        {23, 32, {{"Version 1.0", White}}},
    };
    // Each row's last segment ends the line itself (DrawRows would end it
    // with a print of its own).
    for (const ScreenRow& r : rows) {
        SetCursor(m, r.row, r.column);
        for (std::size_t k = 0; k < r.segments.size(); ++k) {
            SetColors(m, r.segments[k].color, 0, 0);
            PrintText(m, r.segments[k].text, k + 1 == r.segments.size());
        }
    }
}

}  // namespace

void ShowSplash(Machine& m) {
    ClearScreen(m);
    SeedRandom(m, TimeText(m));
    DrawStars(m);
    DrawBanner(m);

    // The one colour change that leaves the border as it is.
    SetColors(m, color::Red, 0);
    const std::int16_t nameTop = 3, nameBottom = 5, nameLeft = 33, nameRight = 48;
    DrawDoubleBox(m, nameTop, nameBottom, nameLeft, nameRight);
    SetColors(m, color::LightRed, 0, 0);
    SetCursor(m, 4, 36);
    PrintText(m, "LINECHOP", true);

    SetColors(m, color::Red, 0, 0);
    const std::int16_t textTop = 7, textBottom = 21, textLeft = 20, textRight = 60;
    DrawDoubleBox(m, textTop, textBottom, textLeft, textRight);
    DrawTexts(m);

    WaitSeconds(m, kSplashSeconds);
}

void DrawDoubleBox(Machine& m, const std::int16_t& top, const std::int16_t& bottom, const std::int16_t& left,
                   const std::int16_t& right) {
    SetCursor(m, top, left);
    PrintText(m, CharText(m, 201), true);
    SetCursor(m, top, right);
    PrintText(m, CharText(m, 187), true);

    SetCursor(m, bottom, left);
    PrintText(m, CharText(m, 200), false);
    SetCursor(m, bottom, right);
    PrintText(m, CharText(m, 188), false);

    // The blanks land wherever the cursor stands: right of the bottom-right
    // corner first, then right of the previous side row's right edge.
    for (int row = top + 1; row <= bottom - 1; ++row) {
        PrintText(m, Spaces(m, 3), true);
        SetCursor(m, row, left);
        PrintText(m, CharText(m, 186), false);
        SetCursor(m, row, right);
        PrintText(m, CharText(m, 186), false);
    }

    const Text edge = RepeatChar(m, right - left - 1, 205);
    SetCursor(m, top, left + 1);
    PrintText(m, edge, true);
    SetCursor(m, bottom, left + 1);
    PrintText(m, edge, false);
}

}  // namespace linechop
