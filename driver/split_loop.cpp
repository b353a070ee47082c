// The split loop: the input, open as file 1, is copied a line at a time into
// pieces of run.lineCount lines, each open as file 2 while it is written, with
// the progress line on row 8; then the completion report on rows 10 to 14.
#include "driver/split_loop.h"

#include "dialogs/vendor.h"
#include "driver/output_names.h"
#include "runtime/console.h"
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

// Row 8, right part: the label and the count of lines written to the piece.
// From the first line of a piece on, the label stands on row 8 in its colour,
// nothing else writes there while the piece is written, and the colours are
// the count's; so later lines rewrite only the count.  The screen is the same
// at every moment, a line's count follows its write with no print between,
// and the per-line cost is one cursor move and one print.
void ShowLinesWritten(Machine& m, std::int16_t lines) {
    if (lines == 1) {
        SetCursor(m, kProgressRow, kWritingColumn);
        SetColors(m, 4, 0, 0);
        PrintText(m, kWritingLabel, false);
        SetColors(m, 7, 0, 0);
    } else {
        SetCursor(m, kProgressRow, kCounterColumn);
    }
    PrintNumber(m, lines, true);
}

// Rows 10 to 14: how many pieces were made of which input, and the credit line.
void ShowReport(Machine& m, std::int16_t piecesCreated, const Text& inputName) {
    SetCursor(m, kReportRow, 3);
    SetColors(m, 12, 0, 0);
    PrintText(m, "Finshed.... ", false);
    SetColors(m, 4, 0, 0);
    PrintText(m, "there were ", false);
    SetColors(m, 15, 0, 0);
    PrintNumber(m, piecesCreated, false);
    SetColors(m, 12, 0, 0);
    PrintText(m, " files SPLIT out of ", false);
    SetColors(m, 15, 0, 0);
    PrintText(m, inputName, false);
    SetColors(m, 12, 0, 0);
    PrintText(m, ".", true);
    SetColors(m, 4, 0, 0);
    PrintText(m, "", true);
    PrintText(m, " Thanks for trying us!", true);
    PrintSegments(m, kReportCreditLine);
    PrintText(m, "", true);
}

}  // namespace

void RunSplitLoop(Machine& m, RunState& run) {
    TakePieceBase(m, run);
    OpenTextFile(m, run.inputName, kInputFile, FileMode::Input);
    run.pieceNumber = 1;

    const Text counterBlanks = Spaces(m, kCounterBlanks);
    Text currentLine;  // the one line held at a time
    std::int16_t piecesCreated = 0;
    for (;;) {
        if (AtEndOfFile(m, kInputFile)) {
            piecesCreated = static_cast<std::int16_t>(run.pieceNumber - 1);
            break;
        }
        FormPieceName(m, run);
        ShowPieceName(m, run.outputName);
        OpenTextFile(m, run.outputName, kPieceFile, FileMode::Output);

        bool inputEnded = false;
        for (std::int16_t line = 1; line <= run.lineCount; ++line) {
            // Never true for the first line: the test above has just seen more input.
            if (AtEndOfFile(m, kInputFile)) {
                inputEnded = true;
                break;
            }
            ReadTextLine(m, kInputFile, currentLine);
            WriteTextLine(m, kPieceFile, currentLine);
            ShowLinesWritten(m, line);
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
