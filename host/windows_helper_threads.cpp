// Helper threads on Windows.  The host offers none to the engine: its pieces
// are written synchronously (HelperThreadsOffered).  The calls still do what
// they say, for a caller that starts one anyway: a thread with a stack of
// the size asked, off the starter's processor.  Windows has no signals to
// block: the console's control events come on a thread of the system's.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <bit>
#include <new>

#include "host/helper_threads.h"

namespace linechop {
namespace {

struct Start {
    void (*run)(void*);
    void* argument;
};

DWORD WINAPI Begin(void* start) {
    const Start what = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    what.run(what.argument);
    return 0;
}

void KeepOffCallersProcessor(HANDLE thread) {
    DWORD_PTR process = 0, system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return;
    const DWORD current = ::GetCurrentProcessorNumber();
    if (current >= sizeof(DWORD_PTR) * 8) return;
    const DWORD_PTR others = process & ~(DWORD_PTR{1} << current);
    if (others != 0 && others != process) ::SetThreadAffinityMask(thread, others);
}

}  // namespace

bool HelperThreadsOffered() { return false; }

bool StartHelperThread(HelperThread& helper, void (*run)(void*), void* argument) {
    helper = HelperThread{};
    Start* start = new (std::nothrow) Start{run, argument};
    if (start == nullptr) return false;
    // The stack is the system's, reserved at the size asked and given back when the thread ends.
    HANDLE thread =
        ::CreateThread(nullptr, kHelperStackBytes, Begin, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        delete start;
        return false;
    }
    KeepOffCallersProcessor(thread);
    helper.thread = reinterpret_cast<std::uintptr_t>(thread);
    helper.running = true;
    return true;
}

void JoinHelperThread(HelperThread& helper) {
    if (!helper.running) return;
    HANDLE thread = reinterpret_cast<HANDLE>(helper.thread);
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    helper = HelperThread{};
}

int UsableProcessors() {
    DWORD_PTR process = 0, system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) return 1;
    return std::popcount(static_cast<std::uint64_t>(process));
}

}  // namespace linechop
