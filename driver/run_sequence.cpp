// The run sequence: splash, title, command line, input check, output name,
// line count, split.  It never goes back to an earlier phase.
#include "driver/run_sequence.h"

#include <memory>
#include <new>

#include "dialogs/credit_lines.h"
#include "dialogs/line_count_dialog.h"
#include "dialogs/notices.h"
#include "dialogs/splash.h"
#include "dialogs/work_area.h"
#include "driver/output_names.h"
#include "driver/run_state.h"
#include "driver/split_loop.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/run_end.h"
#include "toolkit/dos_utils.h"
#include "toolkit/parsdlim.h"
#include "toolkit/window.h"

namespace linechop {
namespace {

constexpr std::int16_t kDefaultLineCount = 300;
constexpr double kMinimumLineCount = 30;
constexpr double kMaximumLineCount = 9999;

// The title window's thirteen values, held in variables of the driver's own.
struct TitleWindow {
    std::int16_t top = 3, left = 3, bottom = 4, right = 25;
    std::int16_t style = 2, frameColor = 4, background = 0;
    std::int16_t explode = -1, shadow = 0, titleColor = 15;
    Text title = " LINECHOP ";
    std::int16_t page = 0, noWait = 0;
};

void DrawTitle(Machine& m) {
    TitleWindow w;
    WINDOW(m, w.top, w.left, w.bottom, w.right, w.style, w.frameColor, w.background, w.explode, w.shadow, w.titleColor,
           w.title, w.page, w.noWait);
    SetCursor(m, 4, 4);
    SetColors(m, 7, 0, 0);
    PrintText(m, kTitleNotice, true);
}

void ReadCommandLine(Machine& m, RunState& run) {
    Text tail = CommandTail(m);
    run.commandFields.assign(6, Text());
    const std::int16_t noTrim = 0;
    PARSDLIM(tail, "/", run.commandFields, run.fieldCount, noTrim);
}

[[noreturn]] void RunSequence(Machine& m, const PieceWriterOptions& options) {
    RunState run;
    SetCursor(m, 3, 3);
    SetColors(m, 4, 0, 0);
    ShowSplash(m);
    ClearScreen(m);
    DrawTitle(m);

    ReadCommandLine(m, run);
    if (run.fieldCount < 1) {
        ShowUsage(m);
        EndProgram(m, kExitNotice);
    }
    run.inputName = run.commandFields[1];
    std::int16_t exists = 0;
    FileExists(m, run.inputName, exists);
    if (exists != -1) ReportMissingInput(m, run.inputName);
    m.inputName = run.inputName;

    ChooseOutputName(m, run);
    DecideLineCount(m, run);
    ClearWorkArea(m);
    RunSplitLoop(m, run, options);
    EndProgram(m);
}

}  // namespace

void DecideLineCount(Machine& m, RunState& run) {
    if (run.fieldCount < 3) {
        run.lineCount = kDefaultLineCount;
        return;
    }
    // The bounds are tested on the value as typed, before rounding.
    const double value = ValueOf(m, run.commandFields[3]);
    run.lineCountCode = 0;
    if (value > kMaximumLineCount) run.lineCountCode = 1;
    if (value < kMinimumLineCount) run.lineCountCode = 2;
    if (value >= kMinimumLineCount && value <= kMaximumLineCount) run.lineCount = RoundToInteger(value);
    if (run.lineCountCode != 0) AskLineCount(m, run.lineCountCode, run.lineCount);
}

int RunLinechop(Machine& m, const PieceWriterOptions& options) {
    try {
        try {
            RunSequence(m, options);
        } catch (const std::bad_alloc&) {
            // Memory the run needs and cannot have, wherever it was asked
            // for: the run ends with its report, in the room the unwinding left.
            RaiseRuntimeError(m, kOutOfMemory);
        }
    } catch (const RunEnded& end) {
        return end.status;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;  // not even the report could be made: the status says it
    }
}

int RunLinechop(Host& host, const Text& commandTail, const PieceWriterOptions& options) {
    std::unique_ptr<Machine> machine;
    try {
        machine = std::make_unique<Machine>(host, commandTail);
    } catch (const std::bad_alloc&) {
        return ReportStartupOutOfMemory(host);
    }
    return RunLinechop(*machine, options);
}

}  // namespace linechop
