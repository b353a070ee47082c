/*
 * Runs the program inside the test process on a simulated host and compares text with stored
 * golden files. Run builds a host and a machine, drives them to the end and hands both back, so
 * that the final screen can still be read from them. ScratchDir changes the working directory of
 * the whole process, so two of them must go in the reverse order of their making, or the wrong
 * directory comes back.
 */
#include "support/scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "driver/run_sequence.h"
#include "tools/screen_dump.h"
#include "tools/sim_transcript.h"

namespace linechop::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    previous_ = fs::current_path();
    // A name no other directory has (made here, or not at all): as mkdtemp
    // makes one, on every system.
    std::random_device names;
    // create_directory returns false both for a name already taken and on an error, so either one
    // leads to another name; 100 failed tries end in an exception.
    for (int attempt = 0; path_.empty(); ++attempt) {
        if (attempt == 100) throw std::runtime_error("no scratch directory could be made");
        char name[40];
        std::snprintf(name, sizeof name, "linechop-test.%08x%08x", names(), names());
        const fs::path candidate = fs::temp_directory_path() / name;
        std::error_code error;
        if (fs::create_directory(candidate, error)) path_ = candidate;
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
    fs::current_path(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    // Undo read-only modes a test may have set, then remove everything.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // fs::permissions follows a link, so links are left out to spare a target outside the
        // tree. A directory gets its mode back at its own entry, before increment opens it.
        if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out << bytes;
}

// A missing file gives an empty string, just as an empty one does; exists() tells them apart.
std::string ScratchDir::read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ScratchDir::exists(const std::string& name) const {
    std::error_code ignored;
    // The link itself is looked at, so a dangling one counts as existing.
    return fs::exists(fs::symlink_status(path_ / name, ignored));
}

std::vector<std::string> ScratchDir::list() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string RunResult::transcript() const { return SimTranscript(*host, *machine, status, true); }

std::string RunResult::row(int r) const {
    std::string dump = DumpScreen(machine->screen, false);
    std::istringstream lines(dump);
    std::string line;
    for (int i = 1; i <= r && std::getline(lines, line); ++i) {}
    return line;
}

RunResult Run(const std::string& tail, const std::string& keys, SimOptions options) {
    std::string error;
    // A bad script marks the test failed, but the run still goes on.
    if (!keys.empty() && !ParseKeyScript(keys, options.keys, error)) ADD_FAILURE() << error;
    RunResult result;
    result.host = std::make_unique<SimHost>(options);
    result.machine = std::make_unique<Machine>(*result.host, tail);
    result.status = RunLinechop(*result.machine);
    return result;
}

void ExpectGoldenScreen(const RunResult& result, const std::string& name) {
    ExpectGoldenText(result.transcript(), name);
}

void ExpectGoldenText(const std::string& actual, const std::string& name) {
    fs::path file = fs::path(LINECHOP_SOURCE_DIR) / "tests" / "screens" / (name + ".txt");
    const char* update = std::getenv("LINECHOP_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out << actual;
        return;
    }
    std::ifstream in(file, std::ios::binary);
    // A failure here leaves only this function; the calling test carries on.
    ASSERT_TRUE(in) << "no golden screen " << file << " (run with LINECHOP_UPDATE_GOLDEN=1 to write it)";
    std::ostringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(expected.str(), actual) << "screen differs from " << file;
}

}  // namespace linechop::testing
