// One simulated machine for a whole fuzzing process: building a Machine (its
// screen memory is cleared cell by cell) costs far more than most inputs do,
// so each target keeps one and puts back, before every input, what a run may
// have left in it.  The redirected standard output goes to /dev/null, so
// nothing piles up from one input to the next.
#pragma once

#include <fcntl.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/sim_host.h"
#include "runtime/machine.h"
#include "runtime/run_end.h"
#include "runtime/text_files.h"

namespace linechop::fuzz {

inline SimOptions QuietOptions() {
    SimOptions options;
    options.standardOutputRedirected = true;
    options.standardOutputFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (options.standardOutputFd < 0) std::abort();
    return options;
}

struct Rig {
    SimHost host{QuietOptions()};
    Machine machine{host, ""};

    // The machine as a fresh run would find it, as far as the targets care.
    // A file an input left open is closed; a failure of that close is the
    // earlier input's, and passed over.
    Machine& Fresh(std::string_view commandLine = {}) {
        if (OpenFileCount(machine) > 0) {
            try {
                CloseAllFiles(machine);
            } catch (const RunEnded&) {}
        }
        machine.pendingError = 0;
        SetFileBlockSize(machine, 0);
        machine.commandLine.assign(commandLine);
        machine.console.streamColumn = 1;
        return machine;
    }
};

// A directory of the target's own, in memory where the system offers one,
// removed with everything in it when the process ends.
struct ScratchDirectory {
    std::string path;
    ScratchDirectory() {
        for (const char* where : {"/dev/shm", "/tmp"}) {
            std::string pattern = std::string(where) + "/linechop-fuzz.XXXXXX";
            if (::mkdtemp(pattern.data()) != nullptr) {
                path = pattern;
                return;
            }
        }
        std::abort();
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
};

// The run-time error a call ends with, 0 when it returns.
template <typename Call>
int ErrorOf(Call&& call) {
    try {
        call();
    } catch (const RunEnded& end) {
        return end.status;
    }
    return 0;
}

// A check of the target's own: a failure is a finding, with a message.
inline void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

}  // namespace linechop::fuzz
