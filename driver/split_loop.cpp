// The split loop: the input, open as file 1, is copied a line at a time into
// pieces of run.lineCount lines, each open as file 2 while it is written, with
// the progress line on row 8; then the completion report on rows 10 to 14.
#include "driver/split_loop.h"

#include <algorithm>

#include "dialogs/screen_rows.h"
#include "dialogs/vendor.h"
#include "driver/output_names.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/run_end.h"
#include "runtime/text_files.h"
#include "runtime/text_ops.h"

namespace linechop {
namespace {

constexpr int kInputFile = 1;
constexpr int kPieceFile = 2;

constexpr int kProgressRow = 8;
constexpr int kCreatingColumn = 3;
constexpr int kWritingColumn = 35;
constexpr int kCounterColumn = 44;
constexpr int kCounterBlanks = 13;
constexpr int kReportRow = 10;
// Lines copied between two offers of a frame to the host (which shows one
// about 30 times a second).
constexpr int kLinesPerFrameOffer = 1024;

const Text kCreatingLabel = "Creating File: ";
const Text kWritingLabel = "Writing: ";

// Row 8, left part: the label and the name of the piece being created.
void ShowPieceName(Machine& m, const Text& name) {
    SetColors(m, 7, 0, 0);
    SetCursor(m, kProgressRow, kCreatingColumn);
    PrintText(m, kCreatingLabel, false);
    SetColors(m, 15, 0, 0);
    PrintText(m, name, true);
}

// Row 8, right part, once a piece's first line is written: the label and the
// count 1.  From then on the label stands on row 8 in its colour, nothing else
// writes there while the piece is written, and the colours are the count's;
// so later lines change only the count.
void ShowFirstLineWritten(Machine& m) {
    SetCursor(m, kProgressRow, kWritingColumn);
    SetColors(m, 4, 0, 0);
    PrintText(m, kWritingLabel, false);
    SetColors(m, 7, 0, 0);
    PrintNumber(m, 1, true);
}

// The count of lines written to the open piece.  Rewriting it after every
// line would cost far more than the copy; it is drawn instead whenever the
// screen is about to be shown or touched (the console settles it first), so
// that what is seen is what rewriting it after every line leaves: the count
// at 8,44, the cursor at 9,1.  On the screen the last count covers the ones
// before it; redirected output keeps every one, so there the loop settles the
// count after every line, label and all, as the line-by-line steps write it.
struct LinesWritten {
    int lines = 0;  // lines in the open piece
};

void DrawLinesWritten(Machine& m, void* context) {
    const auto lines = static_cast<std::int16_t>(static_cast<const LinesWritten*>(context)->lines);
    if (!m.standardOutputIsConsole) {
        // A redirected output is a stream: each rewrite is a line of its own.
        SetCursor(m, kProgressRow, kWritingColumn);
        SetColors(m, 4, 0, 0);
        PrintText(m, kWritingLabel, false);
        SetColors(m, 7, 0, 0);
        PrintNumber(m, lines, true);
        return;
    }
    SetCursor(m, kProgressRow, kCounterColumn);
    PrintNumber(m, lines, true);
}

// The count is the console's to draw while the loop runs, and no longer.
class DeferredCount {
public:
    DeferredCount(Machine& m, LinesWritten& written) : m_(m) { m_.deferred = {DrawLinesWritten, &written, false}; }
    DeferredCount(const DeferredCount&) = delete;
    DeferredCount& operator=(const DeferredCount&) = delete;
    ~DeferredCount() { m_.deferred = {}; }
    // The count changes from now on.
    void changing() { m_.deferred.pending = true; }

private:
    Machine& m_;
};

// Rows 10 to 14: how many pieces were made of which input, and the credit line.
void ShowReport(Machine& m, std::int16_t piecesCreated, const Text& inputName) {
    // The count as PrintNumber writes it: the sign place, the digits, a blank.
    const Text count = NumberText(piecesCreated) + ' ';
    const ScreenRows report = {
        {kReportRow, 3,
         {{"Finshed.... ", color::LightRed},
          {"there were ", color::Red},
          {count, color::White},
          {" files SPLIT out of ", color::LightRed},
          {inputName, color::White},
          {".", color::LightRed}}},
        {kAtCursor, 1, {{"", color::Red}}},
        {kAtCursor, 1, {{" Thanks for trying us!", color::Current}}},
        {kAtCursor, 1, kReportCreditLine},
        {kAtCursor, 1, {}},
    };
    DrawRows(m, report);
}

}  // namespace

void RunSplitLoop(Machine& m, RunState& run) {
    TakePieceBase(m, run);
    OpenTextFile(m, run.inputName, kInputFile, FileMode::Input);
    run.pieceNumber = 1;

    const Text counterBlanks = Spaces(m, kCounterBlanks);
    Text currentLine;  // the one line held at a time
    LinesWritten written;
    DeferredCount count(m, written);
    std::int16_t piecesCreated = 0;
    for (;;) {
        if (AtEndOfFile(m, kInputFile)) {
            piecesCreated = static_cast<std::int16_t>(run.pieceNumber - 1);
            break;
        }
        FormPieceName(m, run);
        ShowPieceName(m, run.outputName);
        OpenTextFile(m, run.outputName, kPieceFile, FileMode::Output);
        // The next pieces' files can be made while this one is written; the
        // nearest of them are made already.
        for (int ahead = PreparedOutputFiles(m) + 1;; ++ahead) {
            const Text later = PieceNameAhead(m, run, ahead);
            if (later.empty() || !PrepareOutputFile(m, later)) break;
        }

        // The first line is there: the test above has just seen more input.
        written.lines = 0;
        CopyTextLines(m, kInputFile, kPieceFile, 1, currentLine, written.lines);
        ShowFirstLineWritten(m);
        bool inputEnded = false;
        while (written.lines < run.lineCount) {
            if (!m.standardOutputIsConsole) {
                // The stream gets every line's progress, as it is written.
                const int before = written.lines;
                CopyTextLines(m, kInputFile, kPieceFile, 1, currentLine, written.lines);
                if (written.lines == before) {
                    inputEnded = true;
                    break;
                }
                count.changing();
                SettleDeferredOutput(m);
                continue;
            }
            const int wanted = std::min(kLinesPerFrameOffer, run.lineCount - written.lines);
            const int before = written.lines;
            count.changing();
            CopyTextLines(m, kInputFile, kPieceFile, wanted, currentLine, written.lines);
            if (written.lines - before < wanted) {
                inputEnded = true;
                break;
            }
            Present(m, PresentReason::Progress);
        }
        if (inputEnded) {
            // The piece stays open; the end of the run writes it out and closes it.
            piecesCreated = run.pieceNumber;
            break;
        }

        SetCursor(m, kProgressRow, kCounterColumn);
        PrintText(m, counterBlanks, true);
        CloseFile(m, {kPieceFile});
        ++run.pieceNumber;
    }

    ShowReport(m, piecesCreated, run.inputName);
    EndProgram(m);
}

}  // namespace linechop
