// How a test starts a program of this build: as it is, or, in a build for
// another processor, through the emulator that ctest runs the tests with
// (LINECHOP_EMULATOR: the words of CMAKE_CROSSCOMPILING_EMULATOR, between
// spaces).
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace linechop::testing {

// The words of the command that runs program, before its arguments.
inline std::vector<std::string> ProgramCommand(const std::string& program) {
    std::vector<std::string> words;
#if defined(LINECHOP_EMULATOR)
    std::istringstream emulator(LINECHOP_EMULATOR);
    for (std::string word; emulator >> word;) words.push_back(word);
#endif
    words.push_back(program);
    return words;
}

}  // namespace linechop::testing
