// Helper threads: signals blocked, off the program's processor, stacks of
// their own.
#include "host/helper_threads.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>

#include <initializer_list>
#include <new>

namespace linechop {
namespace {

struct Start {
    void (*run)(void*);
    void* argument;
};

void* Begin(void* start) {
    const Start what = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    what.run(what.argument);
    return nullptr;
}

// The scheduler tends to wake a helper on the processor of the thread that
// wakes it, where the two then take turns.
void KeepOffCallersProcessor(pthread_t thread) {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    const int current = sched_getcpu();
    if (current < 0 || sched_getaffinity(0, sizeof usable, &usable) != 0) return;
    if (!CPU_ISSET(current, &usable) || CPU_COUNT(&usable) < 2) return;
    CPU_CLR(current, &usable);
    pthread_setaffinity_np(thread, sizeof usable, &usable);
}

}  // namespace

bool HelperThreadsOffered() { return true; }

bool StartHelperThread(HelperThread& helper, void (*run)(void*), void* argument) {
    helper = HelperThread{};
    const std::size_t pageBytes = 4096;
    const std::size_t bytes = kHelperStackBytes + pageBytes;  // and a guard page below it
    void* stack = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return false;
    ::mprotect(stack, pageBytes, PROT_NONE);
    Start* start = new (std::nothrow) Start{run, argument};
    pthread_attr_t attributes;
    bool started = false;
    pthread_t thread{};
    if (start != nullptr && pthread_attr_init(&attributes) == 0) {
        if (pthread_attr_setstack(&attributes, static_cast<char*>(stack) + pageBytes, kHelperStackBytes) == 0) {
            // The new thread starts with every signal blocked and keeps that
            // mask, but for the faults of its own reads: those are always
            // its own, and one blocked would end the process unhandled (a
            // read of an input's mapping whose page is gone is recovered).
            sigset_t all, before;
            sigfillset(&all);
            for (int fault : {SIGBUS, SIGSEGV, SIGILL, SIGFPE}) sigdelset(&all, fault);
            pthread_sigmask(SIG_SETMASK, &all, &before);
            started = pthread_create(&thread, &attributes, Begin, start) == 0;
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
        }
        pthread_attr_destroy(&attributes);
    }
    if (!started) {
        delete start;
        ::munmap(stack, bytes);
        return false;
    }
    KeepOffCallersProcessor(thread);
    pthread_setname_np(thread, kHelperThreadName);
    helper.thread = static_cast<std::uintptr_t>(thread);
    helper.stack = stack;
    helper.stackBytes = bytes;
    helper.running = true;
    return true;
}

void JoinHelperThread(HelperThread& helper) {
    if (!helper.running) return;
    pthread_join(static_cast<pthread_t>(helper.thread), nullptr);
    ::munmap(helper.stack, helper.stackBytes);
    helper = HelperThread{};
}

int UsableProcessors() {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    return sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
}

}  // namespace linechop
