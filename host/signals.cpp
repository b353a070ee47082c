#include "host/signals.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace linechop {
namespace {

// A signal handler can only reach the process's globals.
volatile std::sig_atomic_t gNotedSignal = 0;
volatile std::sig_atomic_t gResized = 0;
volatile std::sig_atomic_t gWakeFd = -1;

void WakeTheWait() {
    const int fd = gWakeFd;
    if (fd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(fd, &one, sizeof one);
}

// What the handlers do with the terminal.  Filled while no handler can use
// it (armed is 0), then armed.
struct Bytes {
    char text[255] = {};
    std::size_t length = 0;
    void Set(std::string_view bytes) {
        length = bytes.size() < sizeof text ? bytes.size() : sizeof text;
        if (length > 0) std::memcpy(text, bytes.data(), length);
    }
};
struct Handover {
    int outputFd = -1;
    Bytes giveBack, stopBytes, takeAgain;
    int terminalFd = -1;
    termios found{}, raw{};
    bool haveFound = false, haveRaw = false;
};
Handover gHandover;
volatile std::sig_atomic_t gHandoverArmed = 0;
volatile std::sig_atomic_t gStopping = 0;
volatile std::sig_atomic_t gCursorMidLine = 0;

extern "C" void NoteTerminationSignal(int signalNumber) {
    const int savedErrno = errno;
    if (gNotedSignal == 0) gNotedSignal = signalNumber;
    WakeTheWait();
    errno = savedErrno;
}

extern "C" void NoteResize(int) {
    const int savedErrno = errno;
    gResized = 1;
    WakeTheWait();
    errno = savedErrno;
}

void WriteBytes(const char* p, std::size_t left) {
    while (left > 0) {
        ssize_t n = ::write(gHandover.outputFd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void WriteBytes(const Bytes& bytes) { WriteBytes(bytes.text, bytes.length); }

// The terminal's settings first (a write to a broken pipe would end the
// process at once), then the bytes; a stop goes on where stopBytes leave
// the cursor, an end at the start of a line.
void GiveBack(bool stopping) {
    if (!gHandoverArmed) return;
    if (gHandover.haveFound) tcsetattr(gHandover.terminalFd, TCSANOW, &gHandover.found);
    if (gHandover.outputFd < 0) return;
    WriteBytes(gHandover.giveBack);
    if (stopping) {
        WriteBytes(gHandover.stopBytes);
    } else if (gCursorMidLine) {
        WriteBytes("\r\n", 2);
    }
}

void TakeAgain() {
    if (!gHandoverArmed) return;
    if (gHandover.haveRaw) tcsetattr(gHandover.terminalFd, TCSANOW, &gHandover.raw);
    if (gHandover.outputFd >= 0) WriteBytes(gHandover.takeAgain);
    gResized = 1;
    WakeTheWait();
}

// The handler runs with the default action already back in place (SA_RESETHAND).
extern "C" void RestoreTerminalAndDie(int signalNumber) {
    GiveBack(false);
    gHandoverArmed = 0;
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// The terminal given back, then the stop itself: the default action, raised
// while this handler blocks it and met once it is let through.  A process
// group with no shell to continue it ignores the stop, and goes on at once.
extern "C" void GiveBackAndStop(int) {
    const int savedErrno = errno;
    gStopping = 1;
    GiveBack(true);
    struct sigaction stop {};
    struct sigaction mine {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &mine);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    std::raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);  // stopped here until SIGCONT
    sigprocmask(SIG_BLOCK, &only, nullptr);
    sigaction(SIGTSTP, &mine, nullptr);
    gStopping = 0;
    TakeAgain();
    errno = savedErrno;
}

// Going on after a stop this process did not make (SIGSTOP from outside):
// the shell may have put its own settings on the terminal meanwhile.
extern "C" void TakeAgainOnContinue(int) {
    const int savedErrno = errno;
    if (!gStopping) TakeAgain();
    errno = savedErrno;
}

// A bus error: the recovery's if it takes it, else what handled it before.
// The signal is not blocked meanwhile (SA_NODEFER), so that one raised
// again here, or met again on return, reaches what was there at once.
bool (*volatile gBusErrorRecovery)(const siginfo_t&) = nullptr;
struct sigaction gBusErrorBefore {};

extern "C" void OnBusError(int signalNumber, siginfo_t* info, void* context) {
    if (gBusErrorRecovery != nullptr && info != nullptr && gBusErrorRecovery(*info)) return;
    const struct sigaction& before = gBusErrorBefore;
    if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
        before.sa_sigaction(signalNumber, info, context);
        return;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN && before.sa_handler != nullptr) {
        before.sa_handler(signalNumber);
        return;
    }
    // The default: a fault is met again on return, a signal sent is raised again.
    std::signal(signalNumber, SIG_DFL);
    if (info == nullptr || info->si_code <= 0) std::raise(signalNumber);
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

void SetSignalWakeFd(int eventFd) { gWakeFd = eventFd; }

int SignalWakeFd() { return gWakeFd; }

void InstallResizeHandler() { Install(SIGWINCH, NoteResize, 0); }

bool TakeResizeNote() {
    if (!gResized) return false;
    gResized = 0;
    return true;
}

void InstallCrashHandlers() {
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGSYS, SIGTRAP, SIGUSR1, SIGUSR2, SIGALRM,
                             SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU})
        Install(signalNumber, RestoreTerminalAndDie, SA_RESETHAND | SA_NODEFER);
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
        Install(signalNumber, RestoreTerminalAndDie, SA_RESETHAND | SA_NODEFER);
}

void InstallBusErrorRecovery(bool (*recover)(const siginfo_t& info)) {
    gBusErrorRecovery = recover;
    struct sigaction now {};
    if (sigaction(SIGBUS, nullptr, &now) != 0) return;
    if ((now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == OnBusError) return;
    struct sigaction mine {};
    mine.sa_sigaction = OnBusError;
    sigemptyset(&mine.sa_mask);
    mine.sa_flags = SA_SIGINFO | SA_NODEFER;
    // What handles it now goes on handling every other one.
    gBusErrorBefore = now;
    sigaction(SIGBUS, &mine, nullptr);
}

void NoteCursorAtLineStart(bool atStart) { gCursorMidLine = atStart ? 0 : 1; }

void InstallStopHandlers() {
    Install(SIGTSTP, GiveBackAndStop, 0);
    Install(SIGCONT, TakeAgainOnContinue, 0);
}

void ArmTerminalHandover(const TerminalHandover& handover) {
    gHandoverArmed = 0;
    gHandover.outputFd = handover.outputFd;
    gHandover.giveBack.Set(handover.giveBack);
    gHandover.stopBytes.Set(handover.stopBytes);
    gHandover.takeAgain.Set(handover.takeAgain);
    gHandover.terminalFd = handover.terminalFd;
    gHandover.haveFound = handover.found != nullptr;
    if (handover.found) gHandover.found = *handover.found;
    gHandover.haveRaw = handover.raw != nullptr;
    if (handover.raw) gHandover.raw = *handover.raw;
    gHandoverArmed = 1;
}

void DisarmTerminalHandover() { gHandoverArmed = 0; }

StopsHeld::StopsHeld() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTSTP);
    sigaddset(&stops, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &stops, &before_);
}

StopsHeld::~StopsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace linechop
