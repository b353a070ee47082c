// Lines for standard error while the screen is drawn on the terminal or
// console they would go to: held, and written once it is given back, below
// the last screen at the start of a line.
#pragma once

#include <string>
#include <string_view>

namespace linechop {

struct HeldErrors {
    bool holding = false;
    std::string lines;
};

// Writes the bytes to standard error, or holds them while `holding`.
void WriteOrHoldError(HeldErrors& held, std::string_view bytes);
// Holds no more, and writes what was held.
void ReleaseHeldErrors(HeldErrors& held);

}  // namespace linechop
