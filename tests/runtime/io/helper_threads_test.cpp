// Helper threads take no signal and stay off the processor of the thread
// that started them.
#include "runtime/io/helper_threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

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

}  // namespace
}  // namespace linechop
