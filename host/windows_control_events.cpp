// The console's control handler: events noted for the run, and the run's
// blocking reads cut short when one ends it.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "host/windows_control_events.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <mutex>

namespace linechop {
namespace {

// Process-wide, as the handler is: written by the handler's thread and
// read by the run's, so under the mutex or atomic.
struct ControlState {
    struct QueuedKey {
        Key key;
        std::uint32_t recordsBefore;
    };
    std::mutex mutex;
    std::deque<QueuedKey> keys;  // guarded by mutex
    std::atomic<bool> eventsAreKeys{false};
    std::atomic<HANDLE> consoleInput{nullptr};
    std::atomic<int> noted{0};
    HANDLE wake = nullptr;        // auto-reset: the run's waits end
    HANDLE givenBack = nullptr;   // manual-reset: the run has ended
    HANDLE mainThread = nullptr;  // whose blocking read is cancelled
    DWORD mainThreadId = 0;
    std::atomic<bool> mainThreadReads{false};
};

ControlState& State() {
    static ControlState state;
    return state;
}

constexpr Key kControlC{3, 0x2E};
constexpr Key kBreak{0, scan::Break};
// The system gives a closing console's handler 5 seconds.
constexpr DWORD kCloseWaitMs = 4500;
// A read that had not begun when it was cancelled is cancelled again.
constexpr int kCancelTries = 40;
constexpr DWORD kCancelIntervalMs = 25;

void Note(int signalNumber) {
    ControlState& s = State();
    int none = 0;
    s.noted.compare_exchange_strong(none, signalNumber);
    ::SetEvent(s.wake);
    // A read of a pipe or a device that waits is cut short: the run ends
    // now.  The run's thread may be between its look at the note and the
    // read: the cancel is made again until the read is over.
    for (int i = 0; i < kCancelTries && s.mainThread != nullptr && s.mainThreadReads.load(); ++i) {
        ::CancelSynchronousIo(s.mainThread);
        ::Sleep(kCancelIntervalMs);
    }
}

BOOL WINAPI OnControlEvent(DWORD event) {
    ControlState& s = State();
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (s.eventsAreKeys.load()) {
                // The records the console holds now were typed before this key.
                DWORD before = 0;
                if (HANDLE input = s.consoleInput.load();
                    input == nullptr || !::GetNumberOfConsoleInputEvents(input, &before))
                    before = 0;
                {
                    std::lock_guard<std::mutex> lock(s.mutex);
                    s.keys.push_back({event == CTRL_C_EVENT ? kControlC : kBreak, before});
                }
                ::SetEvent(s.wake);
            } else {
                Note(kInterruptSignal);
            }
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            Note(event == CTRL_CLOSE_EVENT ? kHangUpSignal : kTerminateSignal);
            ::WaitForSingleObject(s.givenBack, kCloseWaitMs);
            return TRUE;
        default: return FALSE;
    }
}

}  // namespace

void InstallTerminationHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        ControlState& s = State();
        s.wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        s.givenBack = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE process = ::GetCurrentProcess();
        if (!::DuplicateHandle(process, ::GetCurrentThread(), process, &s.mainThread, 0, FALSE, DUPLICATE_SAME_ACCESS))
            s.mainThread = nullptr;
        s.mainThreadId = ::GetCurrentThreadId();
        ::SetConsoleCtrlHandler(OnControlEvent, TRUE);
    });
}

int NotedTerminationSignal() { return State().noted.load(); }

void NoteControlSignal(int signalNumber) { Note(signalNumber); }

void ForgetTerminationSignal() { State().noted.store(0); }

void* ControlWakeEvent() { return State().wake; }

void SetControlEventsAreKeys(bool keys, void* consoleInput) {
    ControlState& s = State();
    s.consoleInput.store(static_cast<HANDLE>(consoleInput));
    s.eventsAreKeys.store(keys);
}

bool TakeControlKey(Key& key, std::uint32_t& recordsBefore) {
    ControlState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.keys.empty()) return false;
    key = s.keys.front().key;
    recordsBefore = s.keys.front().recordsBefore;
    s.keys.pop_front();
    return true;
}

void DiscardControlKeys() {
    ControlState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.keys.clear();
}

bool BeginReadThatSignalsEnd() {
    ControlState& s = State();
    if (::GetCurrentThreadId() != s.mainThreadId) return true;
    s.mainThreadReads.store(true);
    if (s.noted.load() == 0) return true;
    s.mainThreadReads.store(false);
    return false;
}

void EndReadThatSignalsEnd() {
    ControlState& s = State();
    if (::GetCurrentThreadId() == s.mainThreadId) s.mainThreadReads.store(false);
}

void NoteConsoleGivenBack() {
    if (HANDLE done = State().givenBack) ::SetEvent(done);
}

}  // namespace linechop
