// Whole runs on the simulated host in a scratch directory, and golden screens.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/sim_host.h"
#include "runtime/machine.h"

namespace linechop::testing {

// A fresh directory that the test works in; the previous working directory
// comes back when it goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Names of the entries, sorted.
    std::vector<std::string> list() const;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

struct RunResult {
    int status = 0;
    std::unique_ptr<SimHost> host;
    std::unique_ptr<Machine> machine;
    // The linechop-sim transcript (final screen with attributes, cursor, exit).
    std::string transcript() const;
    // One row of the final screen as UTF-8, trailing blanks removed.
    std::string row(int r) const;
    // The stream written to a redirected standard output.
    const std::string& output() const { return host->capturedOutput(); }
};

// Runs the command tail (as typed, before folding) with keys in the
// linechop-sim --keys notation.
RunResult Run(const std::string& tail, const std::string& keys = "", SimOptions options = {});

// Compares with tests/screens/NAME.txt; LINECHOP_UPDATE_GOLDEN=1 writes it anew.
void ExpectGoldenScreen(const RunResult& result, const std::string& name);
// The same for any text, such as the screen kept at one wait of a run.
void ExpectGoldenText(const std::string& actual, const std::string& name);

}  // namespace linechop::testing
