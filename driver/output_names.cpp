// The names of the pieces: choosing the first piece's name before the split,
// taking the base from it, and forming each piece's name during the split.
#include "driver/output_names.h"

#include "dialogs/collision_dialog.h"
#include "dialogs/line_count_dialog.h"
#include "dialogs/work_area.h"
#include "runtime/conversions.h"
#include "runtime/text_ops.h"
#include "toolkit/dos_utils.h"
#include "toolkit/string_primitives.h"
#include "toolkit/strip.h"

namespace linechop {
namespace {

const Text kDefaultFirstName = "SPLIT001.OUT";
const Text kDefaultBase = "SPLIT";
const Text kFirstSuffix = "001.OUT";
const Text kCompleteTail = "OUT";
const Text kBaseEnd = "00";
const Text kExtension = ".OUT";
constexpr int kLongestBase = 5;
constexpr std::int16_t kHighestPiece = 999;

constexpr std::int16_t kFirstPieceExists = 1;
constexpr std::int16_t kBaseTooLong = 2;

bool Differs(const Text& a, const Text& b) { return CompareText(a, b) != Order::Equal; }

// Blank the work area, complete the name, test it; a name that exists goes
// back to the collision dialog, until one is found that does not.
void RetryUntilFree(Machine& m, RunState& run) {
    for (;;) {
        ClearWorkArea(m);
        if (Differs(TakeRight(m, run.outputName, 3), kCompleteTail))
            run.outputName = JoinText(m, run.outputName, kFirstSuffix);
        UpperCase(run.outputName);
        std::int16_t exists = 0;
        FileExists(m, run.outputName, exists);
        if (exists != -1) return;
        ResolveOutputCollision(m, run.outputName, kFirstPieceExists);
    }
}

// No base on the command line: the default name, the dialog if it is taken.
void UseDefaultName(Machine& m, RunState& run) {
    run.outputName = kDefaultFirstName;
    std::int16_t exists = 0;
    FileExists(m, run.outputName, exists);
    if (exists != 0) ResolveOutputCollision(m, run.outputName, kFirstPieceExists);
    if (Differs(run.outputName, kDefaultFirstName)) run.outputName = JoinText(m, run.outputName, kFirstSuffix);
    RetryUntilFree(m, run);
}

// A base as field 2: the dialog if it is too long; taken at once if the
// first piece is free, otherwise the dialog and the retry loop.
void UseGivenBase(Machine& m, RunState& run) {
    run.outputName = run.commandFields[2];
    if (TextLength(run.outputName) > kLongestBase) ResolveOutputCollision(m, run.outputName, kBaseTooLong);
    if (!Differs(run.outputName, Text())) run.outputName = kDefaultBase;
    run.outputName = JoinText(m, run.outputName, kFirstSuffix);
    std::int16_t exists = 0;
    FileExists(m, run.outputName, exists);
    if (exists == 0) return;
    ResolveOutputCollision(m, run.outputName, kFirstPieceExists);
    RetryUntilFree(m, run);
}

}  // namespace

void ChooseOutputName(Machine& m, RunState& run) {
    if (run.fieldCount < 2) UseDefaultName(m, run);
    else UseGivenBase(m, run);
}

void TakePieceBase(Machine& m, RunState& run) {
    int position = FindText(run.outputName, kBaseEnd);
    if (position > 0) run.pieceBase = TakeLeft(m, run.outputName, position - 1);
    else run.pieceBase = run.outputName;
}

void FormPieceName(Machine& m, RunState& run) {
    const std::int16_t n = run.pieceNumber;
    run.pieceDigits = NumberText(n);
    STRIP(run.pieceDigits);
    if (n < 10) run.pieceDigits = JoinText(m, "00", run.pieceDigits);
    else if (n < 100) run.pieceDigits = JoinText(m, "0", run.pieceDigits);
    if (n > kHighestPiece) ShowFileLimit(m);
    UpperCase(run.pieceBase);
    run.outputName = JoinText(m, JoinText(m, run.pieceBase, run.pieceDigits), kExtension);
}

Text PieceName(Machine& m, const RunState& run, int number) {
    RunState other = run;
    other.pieceNumber = static_cast<std::int16_t>(number);
    FormPieceName(m, other);
    return other.outputName;
}

}  // namespace linechop
