// The line-count prompt and the file-limit notice, both in the work area
// (rows 7 to 20) below the title window.
#include "dialogs/line_count_dialog.h"

#include "dialogs/credit_lines.h"
#include "dialogs/screen_rows.h"
#include "dialogs/work_area.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/line_editor.h"
#include "runtime/run_end.h"
#include "runtime/text_ops.h"

namespace linechop {
namespace {

using namespace color;

// Both bounds are themselves accepted. They are doubles because the entry is compared before it is
// rounded.
constexpr double kFewestLines = 30;
constexpr double kMostLines = 9999;
// Enough to blank columns 5 to 14 of row 16, where an entry starts right after the two-character
// prompt.
constexpr int kEntryBlanks = 10;

// clang-format off
const ScreenRows kLineCountRows = {
    {7, 3, {{"Error: ", BlinkingRed}, {"Invalid number of lines for output files.... ", Red}}},
    {8, 1, {}},
    {9, 1, {{"               Default is ", Red}, {"300", White}, {".", Grey}}},
    {10, 1, {{"               Minimum is ", Grey}, {"30", White}, {".", Grey}}},
    {11, 1, {{"               Maximum is ", Grey}, {"9999", White}, {".", Grey}}},
    {12, 1, {{"", Red}}},
    {13, 1, {{"  Please specify a new number of lines for output files, or", Red}}},
    {14, 1, {{"  Enter ", Red}, {"0", White}, {" to abort.", Red}}},
};

const ScreenRows kAbortRows = {
    {3, 3, {{"LINECHOP", LightRed}, {" aborted by user.", Grey}}},
    {4, 1, {{"", Red}}},
    {5, 1, {{" Thanks for trying us!", Red}}},
    {6, 1, kAbortCreditLine},
};

const ScreenRows kFileLimitRows = {
    {7, 3, {{"Error: ", BlinkingRed}}},
    {8, 1, {{"", LightRed}}},
    {9, 1,
     {{"  Congratulations! ", LightRed}, {"You have ", Grey}, {"999", White},
      {" files in this directory.  Sorry, but this is", Grey}}},
    {10, 1, {{"  the maximum the author felt permissible, since we don't want to over-kill", Grey}}},
    {11, 1, {{"  your directory.  It could be hazardous to your disk!", Grey}}},
    {12, 1, {}},
    {13, 1, {{"   At this point, we recommend that you either place more lines in your", Grey}}},
    {14, 1,
     {{"   output files, or if you are already at maximum, I'd ", Grey}, {"really", White},
      {" question the ", Grey}}},
    {15, 1, {{"   file you are trying to split off.", Grey}}},
    {16, 1, {}},
    {17, 1, kGreyLedCreditLine},
    {18, 1, {}},
};
// clang-format on

}  // namespace

// Asks again until an entry is in range. lineCount is written only then, so the caller's value
// stays untouched through refused entries, and an entry of 0 ends the run instead of returning.
void AskLineCount(Machine& m, const std::int16_t&, std::int16_t& lineCount) {
    ClearWorkArea(m);
    DrawRows(m, kLineCountRows);
    for (;;) {
        // "> " takes the colours in force: red at first and after a refused
        // entry, white after an empty one.
        SetCursor(m, 16, 3);
        PrintText(m, "> ", false);
        SetColors(m, White, 0, 0);
        const Text entry = ReadKeyboardLine(m, Text(), true);
        // Tested before the conversion, so that Enter alone asks again and cannot be taken for the
        // 0 that aborts.
        if (CompareText(entry, Text()) == Order::Equal) continue;
        const double value = ValueOf(m, entry);
        if (value == 0) {
            ClearScreen(m);
            DrawRows(m, kAbortRows);
            EndProgram(m);
        }
        // The range test comes before the rounding: 29.6 is refused although it is nearer to 30
        // than to 29. Whatever passes is at most 9999, which fits the 16-bit lineCount.
        if (value >= kFewestLines && value <= kMostLines) {
            lineCount = RoundToInteger(value);
            return;
        }
        // Wipes the refused entry but leaves the prompt at columns 3 and 4. Red is set last, for
        // the prompt that the next pass redraws.
        SetCursor(m, 16, 5);
        PrintText(m, Spaces(m, kEntryBlanks), true);
        SetColors(m, Red, 0, 0);
    }
}

// Does not return: the run ends with kExitNotice, whereas the abort above passes no exit code of
// its own.
void ShowFileLimit(Machine& m) {
    ClearWorkArea(m);
    DrawRows(m, kFileLimitRows);
    EndProgram(m, kExitNotice);
}

}  // namespace linechop
