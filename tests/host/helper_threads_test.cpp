// Helper threads take no signal, stay off the processor of the thread that
// started them, and give their stack back when joined; a thread that cannot
// start is a value, not an exception.
#include "host/helper_threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>

#include "support/child_process.h"

namespace linechop {
namespace {

struct Seen {
    int processors = 0;
    bool everySignalBlocked = false;
    int usable = 0;
};

void LookAtSelf(void* argument) {
    Seen& seen = *static_cast<Seen*>(argument);
    cpu_set_t mine;
    CPU_ZERO(&mine);
    // Asked once the affinity is set: the starter sets it right after the start.
    for (int tries = 0; tries < 1000; ++tries) {
        pthread_getaffinity_np(pthread_self(), sizeof mine, &mine);
        if (CPU_COUNT(&mine) < seen.usable) break;
        sched_yield();
    }
    seen.processors = CPU_COUNT(&mine);
    sigset_t blocked;
    pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
    seen.everySignalBlocked = sigismember(&blocked, SIGINT) == 1 && sigismember(&blocked, SIGTERM) == 1 &&
                              sigismember(&blocked, SIGPIPE) == 1;
}

TEST(HelperThreads, BlockEverySignalAndLeaveTheStartersProcessor) {
    ASSERT_TRUE(HelperThreadsOffered());
    Seen seen;
    seen.usable = UsableProcessors();
    HelperThread helper;
    ASSERT_TRUE(StartHelperThread(helper, LookAtSelf, &seen));
    JoinHelperThread(helper);
    EXPECT_FALSE(helper.running);
    EXPECT_TRUE(seen.everySignalBlocked);
    EXPECT_EQ(seen.processors, seen.usable >= 2 ? seen.usable - 1 : seen.usable);
    // The starter's own mask is as it was.
    sigset_t mine;
    pthread_sigmask(SIG_SETMASK, nullptr, &mine);
    EXPECT_EQ(sigismember(&mine, SIGTERM), 0);
}

void Nothing(void*) {}

// Where the system gives no thread (an address space too small for one
// more stack), the start fails as a value and leaves nothing behind; many
// threads started and joined one after the other take nothing for good.
TEST(HelperThreads, AThreadThatCannotStartIsAValue) {
    const int result = testing::RunInChild([] {
        for (int k = 0; k < 2000; ++k) {
            HelperThread helper;
            if (!StartHelperThread(helper, Nothing, nullptr)) return 1;
            JoinHelperThread(helper);
        }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        return 0;  // the sanitizers' own mappings need the address space this takes away
#endif
        rlimit limit{};
        if (::getrlimit(RLIMIT_AS, &limit) != 0) return 2;
        limit.rlim_cur = 1;  // no room for any mapping
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
        // A user-mode emulator keeps the limit from itself, and so from us.
        if (void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); page != MAP_FAILED) {
            ::munmap(page, 4096);
            return 5;
        }
        HelperThread helper;
        if (StartHelperThread(helper, Nothing, nullptr)) return 3;
        return helper.running ? 4 : 0;
    });
    if (result == 5) GTEST_SKIP() << "the address-space limit is not enforced here (an emulator?)";
    EXPECT_EQ(result, 0);
}

// The same where the system gives no more threads to the user (a limit of
// processes, which the sanitizers' own mappings do not feel): the path is
// tested in every build.
TEST(HelperThreads, AThreadRefusedByTheProcessLimitIsAValue) {
    const int result = testing::RunInChild(
        [] {
            rlimit before{};
            if (::getrlimit(RLIMIT_NPROC, &before) != 0) return 2;
            rlimit one = before;
            one.rlim_cur = 1;
            if (::setrlimit(RLIMIT_NPROC, &one) != 0) return 2;
            HelperThread helper;
            if (StartHelperThread(helper, Nothing, nullptr)) {
                JoinHelperThread(helper);
                return 3;
            }
            if (helper.running || helper.stack != nullptr) return 4;
            // The limit lifted, a thread starts again: nothing was left behind.
            if (::setrlimit(RLIMIT_NPROC, &before) != 0) return 2;
            if (!StartHelperThread(helper, Nothing, nullptr)) return 5;
            JoinHelperThread(helper);
            return 0;
        },
        /*unprivileged=*/true);
    if (result == testing::kCannotDropPrivileges) GTEST_SKIP() << "cannot become an unprivileged user";
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace linechop
