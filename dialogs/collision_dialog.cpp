// The output collision dialog.  Reason 1: the first piece exists, and the
// user gives a new base, has the old pieces deleted, or aborts.  Reason 2:
// the base from the command line is too long, and the user types a shorter
// one (or aborts).  The dialog draws over what the screen holds.
#include "dialogs/collision_dialog.h"

#include "dialogs/credit_lines.h"
#include "dialogs/screen_rows.h"
#include "runtime/console.h"
#include "runtime/line_editor.h"
#include "runtime/run_end.h"
#include "runtime/text_ops.h"
#include "toolkit/dos_utils.h"
#include "toolkit/string_primitives.h"

namespace linechop {
namespace {

using namespace color;

constexpr std::int16_t kBaseTooLong = 2;
constexpr int kLongestBase = 5;
constexpr int kLastPieceDeleted = 500;
constexpr std::int16_t kOrdinaryFiles = 0;
constexpr std::int16_t kFound = 0;
constexpr std::uint16_t kPauseBetweenDeletions = 1;
constexpr int kFoundNameRoom = 12;
constexpr int kNameFieldWidth = 24;

// clang-format off
ScreenRows NameGivenRows(const Text& outputName) {
    return {{13, 10, {{"Output file name given: ", Red}, {outputName, White}}}};
}

ScreenRows MenuRows(const Text& outputName) {
    return {
        {7, 1, {{"", BlinkingRed}}},
        {},  // 8
        {kAtCursor, 1,
         {{"Error: ", BlinkingRed}, {"File: ", Grey}, {outputName, White},
          {" already exists as an output file....", Grey}}},
        {},  // 10
        {kAtCursor, 1, {{"Enter  < ", Grey}, {"1", White}, {" > to select a new output file name,", Grey}}},
        {kAtCursor, 1,
         {{"       < ", Grey}, {"2", White}, {" > to delete current ", Grey}, {"SPLIT", White},
          {"xxx files.", Grey}}},
        {kAtCursor, 1, {{"       < ", Grey}, {"Q", White}, {" > to abort ", Grey}, {"LINECHOP", White}, {".", Grey}}},
    };
}

const ScreenRows kPromptRows = {
    {15, 10,
     {{"Enter New File name for SPLIT (", LightRed}, {"REMEMBER, LESS than 6 characters", Red}, {")", LightRed}}},
    {17, 10, {{">", White}}},
};

ScreenRows TooLongRows(Machine& m) {
    return {
        {19, 12, {{"File Name too long...  for more help, read '", Grey}, {"TRIMLINE.DOC", White}, {"'.", Grey}}},
        {17, 12, {{Spaces(m, kNameFieldWidth), Grey}}},
    };
}

ScreenRows WarningRows(const Text& base) {
    return {
        {16, 3,
         {{"Warning!", BlinkingRed}, {" This will delete ALL  ", Grey}, {base, White}, {"???", Grey},
          {".OUT ", White}, {" files in sequence...  ", Grey}}},
        {},  // 17
        {18, 1, {{"  Continue?  '", Grey}, {"Y", White}, {"' or '", Grey}, {"N", White}, {"'...", Grey}}},
    };
}

const ScreenRows kAbortRows = {
    {},  // 1
    {kAtCursor, 1, {{"  LINECHOP", LightRed}, {" aborted at user option.", Grey}}},
    {kAtCursor, 1, {{"", Red}}},
    {kAtCursor, 1, {{" Thanks for trying us!", Red}}},
    {kAtCursor, 1, kAbortCreditLine},
    {},  // 6
};
// clang-format on

[[noreturn]] void Abort(Machine& m) {
    ClearScreen(m);
    DrawRows(m, kAbortRows);
    EndProgram(m);
}

bool Equals(const Text& a, const Text& b) { return CompareText(a, b) == Order::Equal; }

// The input at row 17, column 12, in red, until a line that is not empty;
// "Q" aborts.
void ReadNewName(Machine& m, Text& outputName) {
    do {
        SetCursor(m, 17, 12);
        SetColors(m, Red, 0, 0);
        outputName = ReadKeyboardLine(m, Text(), true);
        UpperCase(outputName);
    } while (Equals(outputName, Text()));
    if (Equals(outputName, "Q")) Abort(m);
}

// The length test and its retries; the accepted name leaves rows 7 to 22 blank.
void TakeNewName(Machine& m, Text& outputName, const std::int16_t& reason, bool nameInHand) {
    for (;;) {
        if (!nameInHand) ReadNewName(m, outputName);
        nameInHand = false;
        if (TextLength(outputName) <= kLongestBase) break;
        DrawRows(m, TooLongRows(m));
        if (reason == kBaseTooLong) DrawRows(m, kPromptRows);
    }
    BlankRows(m, 7, 22);
}

// Everything before the first "00"; the whole name when it holds none.
Text BaseOf(Machine& m, const Text& outputName) {
    const int position = FindText(outputName, "00");
    return position > 0 ? TakeLeft(m, outputName, position - 1) : outputName;
}

// The directory part of a name (through its last "\", "/" or drive colon).
// A directory search hands back the bare entry name; the file it found is
// that name in the searched directory.
Text DirectoryOf(Machine& m, const Text& name) {
    for (int position = TextLength(name); position > 0; --position) {
        const char c = name[static_cast<std::size_t>(position - 1)];
        if (c == '\\' || c == '/' || c == ':') return TakeLeft(m, name, position);
    }
    return Text();
}

Text ThreeDigits(int number) {
    Text digits(3, '0');
    for (std::size_t k = 3; k-- > 0; number /= 10) digits[k] = static_cast<char>('0' + number % 10);
    return digits;
}

// Shows the entry that the search for searchedName found at row 20, column 13,
// and deletes that file.
void DeleteFound(Machine& m, const Text& searchedName) {
    Text found = Spaces(m, kFoundNameRoom);
    std::int16_t length = 0;
    FoundFileName(m, found, length);
    found = TakeLeft(m, found, length);
    SetColors(m, LightRed, 0, 0);
    SetCursor(m, 20, 13);
    PrintText(m, found, true);
    std::int16_t ignored = 0;
    DeleteFile(m, JoinText(m, DirectoryOf(m, searchedName), found), ignored);
}

// The unbroken run of pieces 001, 002, ... up to 500: a gap ends it.
void DeleteOldPieces(Machine& m, const Text& outputName, const Text& base) {
    std::int16_t status = 0;
    FindFirstFile(m, outputName, kOrdinaryFiles, status);
    SetColors(m, Red, 0, 0);
    SetCursor(m, 20, 3);
    PrintText(m, "Deleting: ", true);
    if (status != kFound) return;
    DeleteFound(m, outputName);
    for (int number = 2; number <= kLastPieceDeleted; ++number) {
        WaitSeconds(m, kPauseBetweenDeletions);
        const Text piece = JoinText(m, JoinText(m, base, ThreeDigits(number)), ".OUT");
        FindFirstFile(m, piece, kOrdinaryFiles, status);
        if (status != kFound) return;
        DeleteFound(m, piece);
    }
}

}  // namespace

void ResolveOutputCollision(Machine& m, Text& outputName, const std::int16_t& reason) {
    if (reason == kBaseTooLong) {
        DrawRows(m, NameGivenRows(outputName));
        TakeNewName(m, outputName, reason, true);
        return;
    }
    DrawRows(m, MenuRows(outputName));
    Text choice = "x";
    GetChoiceKey(m, "12Q", choice);
    if (Equals(choice, "1")) {
        DrawRows(m, kPromptRows);
        TakeNewName(m, outputName, reason, false);
        return;
    }
    if (Equals(choice, "Q")) Abort(m);

    const Text base = BaseOf(m, outputName);
    DrawRows(m, WarningRows(base));
    Text answer = "x";
    GetChoiceKey(m, "YN", answer);
    if (Equals(answer, "Y")) DeleteOldPieces(m, outputName, base);
}

}  // namespace linechop
