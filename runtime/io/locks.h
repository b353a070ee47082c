// A mutex and a condition variable the compiler can check: with Clang's
// -Wthread-safety, a field marked GUARDED_BY(m) may be touched only while m
// is held, and a function marked REQUIRES(m) only called so.  Other
// compilers see plain std::mutex and std::condition_variable.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define LINECHOP_LOCK_ATTRIBUTE(x) __attribute__((x))
#else
#define LINECHOP_LOCK_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) LINECHOP_LOCK_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY LINECHOP_LOCK_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) LINECHOP_LOCK_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) LINECHOP_LOCK_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) LINECHOP_LOCK_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) LINECHOP_LOCK_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) LINECHOP_LOCK_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) LINECHOP_LOCK_ATTRIBUTE(release_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS LINECHOP_LOCK_ATTRIBUTE(no_thread_safety_analysis)

namespace linechop {

class CAPABILITY("mutex") Mutex {
public:
    void Lock() ACQUIRE() { mutex_.lock(); }
    void Unlock() RELEASE() { mutex_.unlock(); }

private:
    friend class CondVar;
    std::mutex mutex_;
};

// Holds a mutex for its scope.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~MutexLock() RELEASE() { mutex_.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

// Waits sleep until woken, the mutex let go meanwhile and held again on
// return.  There is no timed wait: every wait has a waker.
class CondVar {
public:
    void Wait(Mutex& mutex) REQUIRES(mutex) {
        std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
        condition_.wait(lock);
        lock.release();
    }
    void NotifyOne() { condition_.notify_one(); }
    void NotifyAll() { condition_.notify_all(); }

private:
    std::condition_variable condition_;
};

}  // namespace linechop
