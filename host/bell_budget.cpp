/*
 * A token bucket: elapsed time refills a capped allowance, and each ring spends one.
 */
#include "host/bell_budget.h"

#include <algorithm>

namespace linechop {
namespace {

constexpr double kBellsInARow = 8;
constexpr double kBellsPerSecondInAFlood = 4;

}  // namespace

bool TakeBell(BellBudget& budget, long long nowNs) {
    budget.bells = std::min(
        kBellsInARow, budget.bells + static_cast<double>(nowNs - budget.countedNs) * 1e-9 * kBellsPerSecondInAFlood);
    // Moves on a refusal too: the fraction earned is already added and would count twice.
    budget.countedNs = nowNs;
    if (budget.bells < 1) return false;
    budget.bells -= 1;
    return true;
}

}  // namespace linechop
