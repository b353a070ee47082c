// The split loop: the input, open as file 1, is copied into pieces of
// run.lineCount lines each, with the progress line on row 8; then the
// completion report on rows 10 to 14.  The pieces are written by the piece
// writer (runtime/io/piece_writer.h), which says what failed as a value: the
// loop then shows row 8 as it stood at that moment and ends the run there.
#include "driver/split_loop.h"

#include <array>
#include <string>

#include "dialogs/credit_lines.h"
#include "dialogs/screen_rows.h"
#include "driver/output_names.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/run_end.h"
#include "runtime/text_files.h"
#include "runtime/text_ops.h"

namespace linechop {
namespace {

constexpr int kInputFile = 1;
constexpr int kHighestPiece = 999;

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

// Row 8, right part: the label and the lines of the piece written so far,
// as the steps after every line leave them.
void ShowLinesWritten(Machine& m, int lines) {
    SetCursor(m, kProgressRow, kWritingColumn);
    SetColors(m, 4, 0, 0);
    PrintText(m, kWritingLabel, false);
    SetColors(m, 7, 0, 0);
    PrintNumber(m, static_cast<std::int16_t>(lines), true);
}

// The piece is full: the count goes, the label stays.
void BlankCount(Machine& m) {
    SetCursor(m, kProgressRow, kCounterColumn);
    PrintText(m, Spaces(m, kCounterBlanks), true);
}

// Row 8 as the split left it at a step of piece `piece`: `lines` of it
// written, and the count blanked once it was full.  The row is put back as
// it was before the split, and the steps that leave their mark on it are
// drawn again in their order, so that its cells, the cursor and the colours
// are those of that moment.
struct RowBefore {
    std::array<std::uint8_t, 2 * kColumns> cells{};
};

RowBefore KeepRow(const Machine& m) {
    RowBefore row;
    for (int column = 1; column <= kColumns; ++column) {
        row.cells[2 * (column - 1)] = m.screen.character(kProgressRow, column);
        row.cells[2 * (column - 1) + 1] = m.screen.attribute(kProgressRow, column);
    }
    return row;
}

void ShowProgressAt(Machine& m, const RunState& run, const RowBefore& before, int piece, int lines, bool blanked) {
    for (int column = 1; column <= kColumns; ++column) {
        m.screen.character(kProgressRow, column) = before.cells[2 * (column - 1)];
        m.screen.attribute(kProgressRow, column) = before.cells[2 * (column - 1) + 1];
    }
    if (piece > 1) {
        ShowLinesWritten(m, run.lineCount);  // the piece before, written and closed
        BlankCount(m);
    }
    ShowPieceName(m, PieceName(m, run, piece));
    if (lines > 0) ShowLinesWritten(m, lines);
    if (blanked) BlankCount(m);
}

// Ends the run on what failed first: the screen of that moment, then the
// report.
[[noreturn]] void EndOnFailure(Machine& m, const RunState& run, const RowBefore& before, PieceWriter& writer,
                               PieceFailure failure) {
    failure = EarlierFailure(failure, WaitForPieces(writer));
    if (failure.step != PieceFailure::Step::AtEnd) FinishPieces(writer);
    // A redirected output is a stream: it holds every step as it came already.
    if (m.standardOutputIsConsole) {
        using Step = PieceFailure::Step;
        switch (failure.step) {
            case Step::Opening: ShowProgressAt(m, run, before, failure.piece, 0, false); break;
            case Step::Reading:
            case Step::Writing: ShowProgressAt(m, run, before, failure.piece, failure.lines, false); break;
            case Step::Closing: ShowProgressAt(m, run, before, failure.piece, failure.lines, true); break;
            case Step::ReadingNext:
                if (failure.piece > 0) ShowProgressAt(m, run, before, failure.piece, failure.lines, true);
                break;
            case Step::AtEnd:
            case Step::None: break;
        }
    }
    RaiseRuntimeError(m, failure.error, failure.at);
}

// A terminating signal that came meanwhile ends the run here, at a line's
// end: every line handed over is written first.
void EndOnSignalNoted(Machine& m, const RunState& run, const RowBefore& before, PieceWriter& writer) {
    const int signalNumber = m.host.pendingSignal();
    if (signalNumber == 0) return;
    if (PieceFailure failure = WaitForPieces(writer)) EndOnFailure(m, run, before, writer, failure);
    if (PieceFailure failure = FinishPieces(writer)) RaiseRuntimeError(m, failure.error, failure.at);
    EndOnSignal(m, signalNumber);
}

// Rows 10 to 14: how many pieces were made of which input, and the credit line.
void ShowReport(Machine& m, std::int16_t piecesCreated, const Text& inputName) {
    // The count as PrintNumber writes it: the sign place, the digits, a blank.
    const Text count = NumberText(piecesCreated) + ' ';
    // Row 10; the thanks and the credit line follow it.
    const SegmentRow finished = {
        {"Finshed.... ", color::LightRed},         {"there were ", color::Red}, {count, color::White},
        {" files SPLIT out of ", color::LightRed}, {inputName, color::White},   {".", color::LightRed},
    };

    const ScreenRows report = {
        {kReportRow, 3, finished},
        {kAtCursor, 1, {{"", color::Red}}},
        {kAtCursor, 1, {{" Thanks for trying us!", color::Current}}},
        {kAtCursor, 1, kReportCreditLine},
        {kAtCursor, 1, {}},
    };
    DrawRows(m, report);
}

// A Ctrl-Z ended the input with bytes of it still after it: one line on
// standard error says where, and what the pieces do not hold.  The screens
// are as for any other end of the input.
void NoteBytesLeftAfterCtrlZ(Machine& m, const PieceWriter& writer) {
    const InputLeftOver left = BytesLeftAfterCtrlZ(writer);
    if (!left) return;
    const std::string bytes = std::to_string(left.bytes) + (left.bytes == 1 ? " byte" : " bytes");
    m.host.writeStandardError("linechop: a Ctrl-Z (0x1A) at byte offset " + std::to_string(left.offset) + ", line " +
                              std::to_string(left.line) + ", ended the input: the " + bytes + " after it " +
                              (left.bytes == 1 ? "is" : "are") + " not in the pieces\n");
}

}  // namespace

void RunSplitLoop(Machine& m, RunState& run, const PieceWriterOptions& options) {
    TakePieceBase(m, run);
    OpenTextFile(m, run.inputName, kInputFile, FileMode::Input);
    const RowBefore before = KeepRow(m);
    PieceWriterHandle writer = StartPieces(m, kInputFile, options);
    PieceWriter& w = *writer;
    run.pieceNumber = 1;

    std::int16_t piecesCreated = 0;
    for (;;) {
        PieceFailure failure;
        const int atEnd = AtEndOfInput(w, failure);
        EndOnSignalNoted(m, run, before, w);
        if (failure) EndOnFailure(m, run, before, w, failure);
        if (atEnd) {
            piecesCreated = static_cast<std::int16_t>(run.pieceNumber - 1);
            break;
        }
        if (run.pieceNumber > kHighestPiece) {
            // The file-limit notice ends the run: the pieces are written first.
            if (PieceFailure earlier = FinishPieces(w)) EndOnFailure(m, run, before, w, earlier);
        }
        FormPieceName(m, run);
        ShowPieceName(m, run.outputName);
        if (PieceFailure opening = OpenPiece(w, run.outputName, run.pieceNumber))
            EndOnFailure(m, run, before, w, opening);

        // The lines, many at a time; a redirected output is a stream that
        // gets every line's step, one at a time.
        int written = 0;
        bool inputEnded = false;
        while (written < run.lineCount && !inputEnded) {
            const int wanted = m.standardOutputIsConsole ? run.lineCount - written : 1;
            const int sofar = written;
            failure = CopyLines(w, wanted, written, inputEnded);
            if (written > sofar) ShowLinesWritten(m, written);
            if (failure) EndOnFailure(m, run, before, w, failure);
            Present(m, PresentReason::Progress);
            EndOnSignalNoted(m, run, before, w);
        }
        if (written < run.lineCount) {
            // The piece stays open: the end of the run writes it out and closes it.
            piecesCreated = run.pieceNumber;
            break;
        }

        BlankCount(m);
        if (PieceFailure closing = ClosePiece(w)) EndOnFailure(m, run, before, w, closing);
        ++run.pieceNumber;
    }

    NoteBytesLeftAfterCtrlZ(m, w);
    if (PieceFailure failure = WaitForPieces(w)) EndOnFailure(m, run, before, w, failure);
    ShowReport(m, piecesCreated, run.inputName);
    if (PieceFailure failure = FinishPieces(w)) RaiseRuntimeError(m, failure.error, failure.at);
    EndProgram(m);
}

}  // namespace linechop
