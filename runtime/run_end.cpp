// The ends of a run: orderly end, run-time error report, break, signal.
#include "runtime/run_end.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "host/file_calls.h"
#include "runtime/console.h"
#include "runtime/text_files.h"

namespace linechop {
namespace {

struct MessageEntry {
    int number;
    const char* text;
};

// clang-format off
constexpr std::array<MessageEntry, 43> kMessages = {{
    {2, "Syntax error"}, {3, "RETURN without GOSUB"}, {4, "Out of DATA"}, {5, "Illegal function call"},
    {6, "Overflow"}, {7, "Out of memory"}, {9, "Subscript out of range"}, {10, "Duplicate definition"},
    {11, "Division by zero"}, {13, "Type mismatch"}, {14, "Out of string space"},
    {16, "String formula too complex"}, {19, "No RESUME"}, {20, "RESUME without error"},
    {24, "Device timeout"}, {25, "Device fault"}, {27, "Out of paper"}, {39, "CASE ELSE expected"},
    {40, "Variable required"}, {50, "FIELD overflow"}, {51, "Internal error"},
    {52, "Bad file name or number"}, {53, "File not found"}, {54, "Bad file mode"},
    {55, "File already open"}, {56, "FIELD statement active"}, {57, "Device I/O error"},
    {58, "File already exists"}, {59, "Bad record length"}, {61, "Disk full"},
    {62, "Input past end of file"}, {63, "Bad record number"}, {64, "Bad file name"},
    {67, "Too many files"}, {68, "Device unavailable"}, {69, "Communication-buffer overflow"},
    {70, "Permission denied"}, {71, "Disk not ready"}, {72, "Disk-media error"},
    {73, "Advanced feature unavailable"}, {74, "Rename across disks"}, {75, "Path/File access error"},
    {76, "Path not found"},
}};
// clang-format on

// The program's source files and the module each belongs to.  The number
// heads the code position; the name is the one the report shows.
struct ModuleEntry {
    const char* file;
    int number;
    const char* name;
};

constexpr std::array<ModuleEntry, 11> kModules = {{
    {"run_sequence.cpp", 0x0001, "LINECHOP"},
    {"output_names.cpp", 0x0002, "LINECHOP"},
    {"split_loop.cpp", 0x0003, "LINECHOP"},
    {"notices.cpp", 0x0004, "LINECHOP"},
    {"collision_dialog.cpp", 0x0005, "LINECHOP"},
    {"line_count_dialog.cpp", 0x0006, "LINECHOP"},
    {"splash.cpp", 0x0007, "LINECHOP"},
    {"work_area.cpp", 0x0008, "LINECHOP"},
    {"parsdlim.cpp", 0x0010, "PARSDLIM"},
    {"strip.cpp", 0x0011, "STRIP"},
    {"window.cpp", 0x0012, "WINDOW"},
}};

const ModuleEntry* FindModule(const CallSite& at) {
    std::string_view path = at.file_name();
    auto slash = path.find_last_of('/');
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const ModuleEntry& entry : kModules)
        if (base == entry.file) return &entry;
    return nullptr;
}

// The end-of-run steps: the operator's confirmation after an error or a
// break on the console, then the restore of the screen state.
void FinishRun(Machine& m) {
    if (m.pendingError != 0 && m.standardInputIsConsole && m.standardOutputIsConsole) {
        WriteSystemOutput(m, "\r\nHit any key to return to system");
        m.host.discardTypeahead();
        Present(m, PresentReason::KeyWait);
        Key key;
        // With no keyboard the wait simply ends; a signal ends the run at once.
        if (m.host.readKey(key) == KeyStatus::Signal) {
            Present(m, PresentReason::End);
            throw RunEnded{128 + m.host.pendingSignal()};
        }
        WriteSystemOutput(m, "\r\n");
    }
    EndStreamLine(m);
    if (m.console.functionKeyLine) HideFunctionKeyLine(m);
    m.console.inputShape = CursorShape::Hidden;
    Present(m, PresentReason::End);
}

constexpr std::string_view kStartupOutOfMemory = "\r\nOut of memory\r\n";

// The start-up memory check.  Before anything else of the program runs (its
// tables, the standard library's own start, the host), the start must be
// able to have the little memory it needs: an allocation that failed there
// could only end the process with an abort.  The memory is asked for in
// pieces small enough to come from the heap, and given back; the heap keeps
// what the start then takes.  Without it the run ends at once, with "Out of
// memory" on standard output and the status of a failed start (255).
struct StartupMemoryCheck {
    static constexpr std::size_t kPieceBytes = 32 * 1024;
    static constexpr int kPieces = 8;

    StartupMemoryCheck() {
        std::array<void*, kPieces> pieces{};
        bool enough = true;
        for (void*& piece : pieces) enough = enough && (piece = std::malloc(kPieceBytes)) != nullptr;
        for (void* piece : pieces) std::free(piece);
        if (enough) return;
        try {
            WriteToStream(1, kStartupOutOfMemory);  // on a console, as its characters
        } catch (const std::bad_alloc&) {
            // The status says it.
        }
        std::_Exit(kExitLowLevel);
    }
};
[[gnu::init_priority(101)]] const StartupMemoryCheck kStartupMemoryCheck;

}  // namespace

const char* ErrorMessage(int number) {
    for (const MessageEntry& entry : kMessages)
        if (entry.number == number) return entry.text;
    return "Unprintable error";
}

Text ModuleName(const CallSite& at) {
    const ModuleEntry* entry = FindModule(at);
    Text name = entry ? entry->name : "LINECHOP";
    name.resize(8, ' ');
    return name;
}

Text CodePosition(const CallSite& at) {
    const ModuleEntry* entry = FindModule(at);
    char position[16];
    std::snprintf(position, sizeof position, "%04X:%04X", entry ? entry->number : 0,
                  static_cast<unsigned>(at.line() & 0xFFFF));
    return position;
}

void EndProgram(Machine& m, int exitStatus) {
    m.pendingError = 0;
    CloseAllFiles(m);
    FinishRun(m);
    throw RunEnded{exitStatus};
}

void RaiseRuntimeError(Machine& m, int number, CallSite at) {
    m.pendingError = number;
    Text report = "\r\n";
    report += ErrorMessage(number);
    report += " in module " + ModuleName(at) + " at address " + CodePosition(at) + "\r\n";
    WriteSystemOutput(m, report);
    // The screen went to a file or a pipe: a script's log says why the run failed.
    if (!m.standardOutputIsConsole)
        m.host.writeStandardError("linechop: " + std::string(ErrorMessage(number)) + " (error " +
                                  std::to_string(number) + ")\n");
    CloseAllFiles(m);
    FinishRun(m);
    throw RunEnded{number};
}

void ReportBreak(Machine& m) {
    m.host.discardTypeahead();
    m.pendingError = kBreakMarker;
    WriteSystemOutput(m, "*Break*");
    CloseAllFiles(m);
    FinishRun(m);
    throw RunEnded{0};
}

void EndOnSignal(Machine& m, int signalNumber) {
    m.pendingError = 0;
    CloseAllFiles(m);
    EndStreamLine(m);
    m.console.inputShape = CursorShape::Hidden;
    Present(m, PresentReason::End);
    throw RunEnded{128 + signalNumber};
}

void CheckSignals(Machine& m) {
    if (int signalNumber = m.host.pendingSignal()) EndOnSignal(m, signalNumber);
}

int ReportStartupOutOfMemory(Host& host) {
    try {
        host.writeStandardOutput(kStartupOutOfMemory);
    } catch (const std::bad_alloc&) {
        // The status says it.
    }
    return kExitLowLevel;
}

}  // namespace linechop
