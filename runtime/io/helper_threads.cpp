// Helper threads: signals blocked, off the program's processor.
#include "runtime/io/helper_threads.h"

#include <pthread.h>
#include <sched.h>

namespace linechop {

AllSignalsBlocked::AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before_);
}

AllSignalsBlocked::~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

void KeepOffCallersProcessor(std::thread& thread) {
    // The scheduler tends to wake a helper on the processor of the thread
    // that wakes it, where the two then take turns.
    cpu_set_t usable;
    CPU_ZERO(&usable);
    const int current = sched_getcpu();
    if (current < 0 || sched_getaffinity(0, sizeof usable, &usable) != 0) return;
    if (!CPU_ISSET(current, &usable) || CPU_COUNT(&usable) < 2) return;
    CPU_CLR(current, &usable);
    pthread_setaffinity_np(thread.native_handle(), sizeof usable, &usable);
}

int UsableProcessors() {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    return sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
}

}  // namespace linechop
