// Threads that help the program's own: they take no signals, so that a
// signal is always the program's thread's to see, and they keep off the
// processor that thread runs on, which must never wait for them.
#pragma once

#include <signal.h>

#include <cstdint>

#include <system_error>
#include <thread>
#include <utility>

namespace linechop {

// The signal mask of the calling thread, all blocked while it lives.
class AllSignalsBlocked {
public:
    AllSignalsBlocked();
    ~AllSignalsBlocked();
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

private:
    sigset_t before_;
};

// Keeps the thread off the processor the caller runs on now, when the
// process may use others; the system may refuse, which changes nothing else.
void KeepOffCallersProcessor(std::thread& thread);

// A helper thread running f(args...), or a thread that is not joinable when
// the system gives none.
template <class F, class... Args>
std::thread StartHelperThread(F&& f, Args&&... args) {
    std::thread thread;
    {
        AllSignalsBlocked blocked;  // the new thread starts with this mask and keeps it
        try {
            thread = std::thread(std::forward<F>(f), std::forward<Args>(args)...);
        } catch (const std::system_error&) {
            return thread;
        } catch (const std::bad_alloc&) {
            return thread;
        }
    }
    KeepOffCallersProcessor(thread);
    return thread;
}

// The processors the process may run on.
int UsableProcessors();

// The calling thread's system thread number, for SchedulerTimes.
int OwnThreadNumber();

// A thread's time on a processor and its time waiting for one while it
// could have run (nanoseconds, since it began): the thread of the number
// given, of this process; false where the system does not tell.
bool SchedulerTimes(int thread, std::uint64_t& ranNanoseconds, std::uint64_t& waitedNanoseconds);

// Whether helpers still have processors to run on: the usable ones, each
// counted by the share of the time the threads that wanted to run did run
// (`ran` of `ran + waited`), make one and a half or more.  Two processors
// shared with other work make about one: the helpers then only take turns
// with the thread they help.
bool ProcessorsLeftForHelpers(int usable, std::uint64_t ran, std::uint64_t waited);

// The tasks that could run on the machine now besides the calling thread
// (the kernel's count of runnable tasks), and the processors online; false
// where the system does not tell.
bool OtherRunnableTasks(int& others, int& online);

// The same judgement before helpers start: `others` tasks spread over
// `online` processors leave each usable one the share online / (online +
// others).  Two processors with fifteen busy tasks on fifteen make one.
bool ProcessorsLeftBeforeStart(int usable, int online, int others);

}  // namespace linechop
