// Threads that help the program's own: they take no signals, and they keep
// off the processor the program's thread runs on, which is the one that
// must never wait.  And the ways the two sides wait for each other: briefly
// looking before sleeping, as a sleep and a wake-up cost more than most waits.
#pragma once

#include <signal.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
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
        }
    }
    KeepOffCallersProcessor(thread);
    return thread;
}

// A moment's pause in a loop that looks for another thread's work.
inline void Pause() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// The locks shared with helpers are held for a few steps on a queue at a
// time: a thread that finds one taken tries again for a few microseconds
// before it sleeps, as a sleep and a wake-up would cost both threads more.
void RelockSoon(std::unique_lock<std::mutex>& lock);
std::unique_lock<std::mutex> LockSoon(std::mutex& mutex);

// Waits on changed, the lock held, until done() holds.  A helper counts its
// steps in steps (after the step, before it notifies): for some tens of
// microseconds the waiter looks at the count without the lock, and at done()
// each time it moved, before it sleeps; a step of the helper's is usually
// that near, and a wake-up takes longer.
template <class Done>
void WaitSoon(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
              const std::atomic<std::uint64_t>& steps, Done done) {
    constexpr int kLooks = 2000;
    if (done()) return;
    std::uint64_t seen = steps.load(std::memory_order_acquire);
    lock.unlock();
    for (int look = 0; look < kLooks; ++look) {
        if (steps.load(std::memory_order_acquire) != seen) {
            RelockSoon(lock);
            if (done()) return;
            seen = steps.load(std::memory_order_acquire);
            lock.unlock();
        }
        Pause();
    }
    RelockSoon(lock);
    changed.wait(lock, done);
}

}  // namespace linechop
