// Threads that help the program's own: they take no signals but the faults
// of their own reads, so that a signal is always the program's thread's to
// see, and they keep off the processor that thread runs on, which must
// never wait for them.  Each has
// a small stack of its own, mapped for it and unmapped when it is joined,
// so that a process under a limit of its address space gets it back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace linechop {

// Whether this host runs helper threads at all (a host that does not runs
// everything on the program's thread).
bool HelperThreadsOffered();

struct HelperThread {
    std::uintptr_t thread = 0;
    void* stack = nullptr;
    std::size_t stackBytes = 0;
    bool running = false;  // started, not yet joined
};

// The stack a helper gets: enough for the system calls it makes (the
// sanitizers keep state of their own on a thread's stack, and want more).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define LINECHOP_HELPER_STACK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LINECHOP_HELPER_STACK_SANITIZED 1
#endif
#endif
#if defined(LINECHOP_HELPER_STACK_SANITIZED)
inline constexpr std::size_t kHelperStackBytes = 4u << 20;
#else
inline constexpr std::size_t kHelperStackBytes = 512u << 10;
#endif

// The name every helper thread carries (what ps -L and /proc show of it).
inline constexpr const char* kHelperThreadName = "linechop-helper";

// Starts run(argument) on a new thread, named kHelperThreadName; false (and nothing started) when the
// system gives no thread or no memory for its stack.
bool StartHelperThread(HelperThread& helper, void (*run)(void*), void* argument);
// Waits for the thread to end and gives its stack back.
void JoinHelperThread(HelperThread& helper);

// The processors the process may run on.
int UsableProcessors();

}  // namespace linechop
