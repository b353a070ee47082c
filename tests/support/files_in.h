// A directory's files as a map of names to bytes: to write a test's inputs
// and to compare what a run left.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace linechop::testing {

using Files = std::map<std::string, std::string>;

// The entries of a directory and their bytes; a directory as "<dir>".
inline Files FilesIn(const std::filesystem::path& dir) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string& bytes = files[entry.path().filename().string()];
        if (entry.is_directory()) {
            bytes = "<dir>";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// Writes each file into dir, made first if need be.
inline void WriteFiles(const std::filesystem::path& dir, const Files& files) {
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : files) {
        std::ofstream out(dir / name, std::ios::binary);
        out << bytes;
    }
}

}  // namespace linechop::testing
