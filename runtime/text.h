// The program's texts: counted strings of code page 437 bytes, 0 to 32767 long.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace linechop {

using Text = std::string;
using FieldList = std::vector<Text>;

inline constexpr int kTextLimit = 32767;

}  // namespace linechop
