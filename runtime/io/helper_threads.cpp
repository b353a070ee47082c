// Helper threads: signals blocked, off the program's processor.
#include "runtime/io/helper_threads.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>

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

int OwnThreadNumber() { return static_cast<int>(::gettid()); }

namespace {

// The text of a small file of /proc, up to size - 1 bytes and a zero byte.
bool ReadProcFile(const char* path, char* text, std::size_t size) {
    const int file = ::openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    const ssize_t got = ::pread(file, text, size - 1, 0);
    ::close(file);
    if (got <= 0) return false;
    text[got] = '\0';
    return true;
}

}  // namespace

bool SchedulerTimes(int thread, std::uint64_t& ranNanoseconds, std::uint64_t& waitedNanoseconds) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", thread);
    char text[96];
    if (!ReadProcFile(path, text, sizeof text)) return false;
    unsigned long long ran = 0, waited = 0;
    if (std::sscanf(text, "%llu %llu", &ran, &waited) != 2) return false;
    ranNanoseconds = ran;
    waitedNanoseconds = waited;
    return true;
}

bool ProcessorsLeftForHelpers(int usable, std::uint64_t ran, std::uint64_t waited) {
    if (ran + waited == 0) return true;
    // usable * ran / (ran + waited) >= 1.5; the times are of a short look.
    return 2 * static_cast<std::uint64_t>(usable < 1 ? 1 : usable) * ran >= 3 * (ran + waited);
}

bool OtherRunnableTasks(int& others, int& online) {
    char text[128];
    if (!ReadProcFile("/proc/loadavg", text, sizeof text)) return false;
    int runnable = 0;
    if (std::sscanf(text, "%*s %*s %*s %d/", &runnable) != 1 || runnable < 1) return false;
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (processors < 1) return false;
    others = runnable - 1;  // the kernel counts the reader
    online = static_cast<int>(processors);
    return true;
}

bool ProcessorsLeftBeforeStart(int usable, int online, int others) {
    if (online < 1) return true;
    return ProcessorsLeftForHelpers(usable, static_cast<std::uint64_t>(online),
                                    static_cast<std::uint64_t>(others < 0 ? 0 : others));
}

}  // namespace linechop
