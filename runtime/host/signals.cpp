#include "runtime/host/signals.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <initializer_list>

namespace linechop {
namespace {

// A signal handler can only reach the process's globals.
volatile std::sig_atomic_t gNotedSignal = 0;
volatile std::sig_atomic_t gResized = 0;

// What the crash handlers put back.  Filled while no handler can use it
// (armed is 0), then armed.
struct CrashRestore {
    int outputFd = -1;
    char bytes[255] = {};
    std::size_t length = 0;
    int terminalFd = -1;
    termios settings{};
    bool haveSettings = false;
};
CrashRestore gRestore;
volatile std::sig_atomic_t gRestoreArmed = 0;

extern "C" void NoteTerminationSignal(int signalNumber) {
    if (gNotedSignal == 0) gNotedSignal = signalNumber;
}

extern "C" void NoteResize(int) { gResized = 1; }

// The handler runs with the default action already back in place (SA_RESETHAND):
// the terminal's settings first (a write to a broken pipe would end the
// process at once), then the bytes, then the signal again.
extern "C" void RestoreTerminalAndDie(int signalNumber) {
    if (gRestoreArmed) {
        gRestoreArmed = 0;
        if (gRestore.haveSettings) tcsetattr(gRestore.terminalFd, TCSANOW, &gRestore.settings);
        if (gRestore.outputFd >= 0) {
            const char* p = gRestore.bytes;
            std::size_t left = gRestore.length;
            while (left > 0) {
                ssize_t n = ::write(gRestore.outputFd, p, left);
                if (n <= 0) break;
                p += n;
                left -= static_cast<std::size_t>(n);
            }
        }
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void Install(int signalNumber, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void InstallTerminationHandlers() {
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE})
        Install(signalNumber, NoteTerminationSignal, 0);
    // A write past the file-size limit then fails (EFBIG, reported as a full
    // disk) instead of killing the run with the terminal left raw; it fails
    // the same way whichever thread writes.
    std::signal(SIGXFSZ, SIG_IGN);
}

int NotedTerminationSignal() { return gNotedSignal; }

void ForgetTerminationSignal() { gNotedSignal = 0; }

void InstallResizeHandler() { Install(SIGWINCH, NoteResize, 0); }

bool TakeResizeNote() {
    if (!gResized) return false;
    gResized = 0;
    return true;
}

void InstallCrashHandlers() {
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
        Install(signalNumber, RestoreTerminalAndDie, SA_RESETHAND | SA_NODEFER);
}

void ArmCrashRestore(int outputFd, std::string_view bytes, int terminalFd, const termios* settings) {
    gRestoreArmed = 0;
    gRestore.outputFd = outputFd;
    gRestore.length = bytes.size() < sizeof gRestore.bytes ? bytes.size() : sizeof gRestore.bytes;
    std::memcpy(gRestore.bytes, bytes.data(), gRestore.length);
    gRestore.terminalFd = terminalFd;
    gRestore.haveSettings = settings != nullptr;
    if (settings) gRestore.settings = *settings;
    gRestoreArmed = 1;
}

void DisarmCrashRestore() { gRestoreArmed = 0; }

}  // namespace linechop
