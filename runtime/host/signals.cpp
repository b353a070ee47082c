#include "runtime/host/signals.h"

#include <csignal>
#include <initializer_list>

namespace linechop {
namespace {

// A signal handler can only reach the process's globals.
volatile std::sig_atomic_t gNotedSignal = 0;

extern "C" void NoteTerminationSignal(int signalNumber) {
    if (gNotedSignal == 0) gNotedSignal = signalNumber;
}

}  // namespace

void InstallTerminationHandlers() {
    struct sigaction action {};
    action.sa_handler = NoteTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(signalNumber, &action, nullptr);
}

int NotedTerminationSignal() { return gNotedSignal; }

void ForgetTerminationSignal() { gNotedSignal = 0; }

}  // namespace linechop
