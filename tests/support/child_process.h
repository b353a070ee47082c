// Running a piece of a test in a child process: for limits that must not
// touch the test process (open files, file size) and for access checks,
// which the superuser passes whatever the modes say.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace linechop::testing {

// The child's exit code when it cannot become an unprivileged user (or is one
// and still passes the access checks): the test is skipped.
inline constexpr int kCannotDropPrivileges = 250;

// Runs body in a child and returns its exit code (0 to 255).  Unprivileged:
// when run as root, the child first becomes the user and group nobody.
inline int RunInChild(const std::function<int()>& body, bool unprivileged = false) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (unprivileged && ::geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(kCannotDropPrivileges);
        }
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace linechop::testing
