// Inputs for whole split runs and ways to look at what they left: numbered
// CR LF lines, the pieces in a directory, a run with a chosen file block size.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/run_sequence.h"
#include "runtime/text_files.h"
#include "support/scenario.h"

namespace linechop::testing {

// Lines first .. first + count - 1, each "LINE nnnnn" and CR LF.
inline std::string NumberedLines(int first, int count) {
    std::string out;
    char line[32];
    for (int n = first; n < first + count; ++n) {
        std::snprintf(line, sizeof line, "LINE %05d\r\n", n);
        out += line;
    }
    return out;
}

// The name of piece n of a base: "P" and 7 give "P007.OUT".
inline std::string PieceName(const std::string& base, int n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", n);
    return base + digits + ".OUT";
}

// The entries of a directory whose names end in ".OUT", sorted.
inline std::vector<std::string> PiecesIn(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".OUT") == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The contents of the pieces of a base, in order, as long as they exist.
inline std::vector<std::string> PieceContents(const ScratchDir& dir, const std::string& base) {
    std::vector<std::string> contents;
    for (int n = 1; n <= 999 && dir.exists(PieceName(base, n)); ++n) contents.push_back(dir.read(PieceName(base, n)));
    return contents;
}

// A whole run as Run() makes it, with the files' block size set first.
inline RunResult RunWithBlockSize(const std::string& tail, std::size_t blockSize, SimOptions options = {}) {
    RunResult result;
    result.host = std::make_unique<SimHost>(options);
    result.machine = std::make_unique<Machine>(*result.host, tail);
    SetFileBlockSize(*result.machine, blockSize);
    result.status = RunLinechop(*result.machine);
    return result;
}

// The first row of the final screen that begins with the text, 0 if none.
inline int RowBeginningWith(const RunResult& result, const std::string& text) {
    for (int r = 1; r <= 25; ++r)
        if (result.row(r).rfind(text, 0) == 0) return r;
    return 0;
}

}  // namespace linechop::testing
