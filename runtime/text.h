// The program's texts: counted strings of code page 437 bytes, 0 to 32767 long.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <vector>

namespace linechop {

using Text = std::string;
using FieldList = std::vector<Text>;

inline constexpr int kTextLimit = 32767;

// The call a run-time error is reported against: every operation that can fail
// takes the caller's place as its last, defaulted, argument.
using CallSite = std::source_location;

}  // namespace linechop
