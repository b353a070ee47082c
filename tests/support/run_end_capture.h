// Catching the end of a run inside a unit test.
#pragma once

#include <optional>

#include "runtime/run_end.h"

namespace linechop::testing {

// The exit status the operation ended the run with, or nothing if it returned.
template <typename Operation>
std::optional<int> EndStatusOf(Operation&& operation) {
    try {
        operation();
    } catch (const RunEnded& end) {
        return end.status;
    }
    return std::nullopt;
}

}  // namespace linechop::testing
