// Catching the end of a run inside a unit test.
#pragma once

#include <optional>
#include <utility>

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

// The same as a number: the status (for an error, its number), 0 when the
// operation returned.
template <typename Operation>
int ErrorOf(Operation&& operation) {
    return EndStatusOf(std::forward<Operation>(operation)).value_or(0);
}

}  // namespace linechop::testing
