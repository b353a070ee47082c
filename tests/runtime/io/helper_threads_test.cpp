// Helper threads take no signal and stay off the processor of the thread
// that started them; the scheduler's times of a thread, and what they say
// of the processors left for helpers.
#include "runtime/io/helper_threads.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace linechop {
namespace {

TEST(HelperThreads, BlockEverySignalAndLeaveTheStartersProcessor) {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    ASSERT_EQ(sched_getaffinity(0, sizeof usable, &usable), 0);
    // The processors the helper may use: all of the process's, less one,
    // when there are two or more.
    int helperProcessors = 0;
    bool everySignalBlocked = false;
    std::thread helper = StartHelperThread([&] {
        cpu_set_t mine;
        CPU_ZERO(&mine);
        // Asked once the affinity is set: the starter sets it right after the start.
        for (int tries = 0; tries < 1000; ++tries) {
            pthread_getaffinity_np(pthread_self(), sizeof mine, &mine);
            if (CPU_COUNT(&mine) < CPU_COUNT(&usable)) break;
            sched_yield();
        }
        helperProcessors = CPU_COUNT(&mine);
        sigset_t blocked;
        pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
        everySignalBlocked = sigismember(&blocked, SIGINT) == 1 && sigismember(&blocked, SIGTERM) == 1 &&
                             sigismember(&blocked, SIGPIPE) == 1;
    });
    ASSERT_TRUE(helper.joinable());
    helper.join();
    EXPECT_TRUE(everySignalBlocked);
    const int expected = CPU_COUNT(&usable) >= 2 ? CPU_COUNT(&usable) - 1 : CPU_COUNT(&usable);
    EXPECT_EQ(helperProcessors, expected);
    // The starter's own mask is as it was.
    sigset_t mine;
    pthread_sigmask(SIG_SETMASK, nullptr, &mine);
    EXPECT_EQ(sigismember(&mine, SIGTERM), 0);
}

TEST(HelperThreads, ProcessorsAreLeftWhereTheyComeToOneAndAHalf) {
    struct Case {
        int usable;
        std::uint64_t ran, waited;
        bool left;
    };
    const Case cases[] = {
        {2, 10, 0, true},   // two processors of its own
        {2, 9, 1, true},    // a little waiting: 1.8
        {2, 3, 1, true},    // 1.5 exactly
        {2, 5, 5, false},   // each shared with one other task: 1
        {3, 5, 5, true},    // three so shared: 1.5
        {15, 4, 6, true},   // fifteen shared busily: 6
        {1, 10, 0, false},  // one processor: the helpers only take turns with the program
        {4, 1, 9, false},   // 0.4
        {2, 0, 0, true},    // nothing to tell
        {0, 10, 0, false},  // no processor told: as one
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessorsLeftForHelpers(c.usable, c.ran, c.waited), c.left)
            << c.usable << " processors, ran " << c.ran << ", waited " << c.waited;
}

TEST(HelperThreads, ProcessorsLeftBeforeStartAsTheRunnableTasksSpread) {
    struct Case {
        int usable, online, others;
        bool left;
    };
    const Case cases[] = {
        {2, 15, 0, true},    // a quiet machine
        {2, 15, 4, true},    // 2 * 15 / 19 = 1.58
        {2, 15, 15, false},  // fifteen busy tasks: one
        {15, 15, 15, true},  // the same on every processor: 7.5
        {4, 4, 4, true},     // 2
        {3, 3, 6, false},    // 1
        {4, 4, 1, true},     // 3.2
        {1, 1, 0, false},    // one processor
        {2, 0, 3, true},     // no count of processors: nothing to tell
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessorsLeftBeforeStart(c.usable, c.online, c.others), c.left)
            << c.usable << " usable of " << c.online << ", " << c.others << " other tasks";
    int others = -1, online = 0;
    if (OtherRunnableTasks(others, online)) {
        EXPECT_GE(others, 0);
        EXPECT_GE(online, 1);
    }
}

TEST(HelperThreads, SchedulerTimesOfThisThreadAndOfAHelper) {
    std::uint64_t ran = 0, waited = 0;
    if (!SchedulerTimes(OwnThreadNumber(), ran, waited))
        GTEST_SKIP() << "the system does not tell a thread's scheduler times";
    volatile std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < 20'000'000; ++i) sum = sum + i;
    std::uint64_t ranAfter = 0, waitedAfter = 0;
    ASSERT_TRUE(SchedulerTimes(OwnThreadNumber(), ranAfter, waitedAfter));
    EXPECT_GT(ranAfter, ran);
    EXPECT_GE(waitedAfter, waited);

    // A helper's, read by the thread that started it while the helper lives.
    std::mutex mutex;
    std::condition_variable changed;
    int helperThread = 0;
    bool seen = false;
    std::thread helper = StartHelperThread([&] {
        volatile std::uint64_t work = 0;
        for (std::uint64_t i = 0; i < 20'000'000; ++i) work = work + i;
        std::unique_lock<std::mutex> lock(mutex);
        helperThread = OwnThreadNumber();
        changed.notify_all();
        changed.wait(lock, [&] { return seen; });
    });
    ASSERT_TRUE(helper.joinable());
    std::uint64_t helperRan = 0, helperWaited = 0;
    bool told = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return helperThread != 0; });
        EXPECT_NE(helperThread, OwnThreadNumber());
        told = SchedulerTimes(helperThread, helperRan, helperWaited);
        seen = true;
        changed.notify_all();
    }
    helper.join();
    EXPECT_TRUE(told);
    EXPECT_GT(helperRan, 0u);
    EXPECT_FALSE(SchedulerTimes(-1, helperRan, helperWaited));
}

}  // namespace
}  // namespace linechop
