// The bells of refused keys: every one up to eight in a row, then four per
// second however fast the keys come.
#include "host/bell_budget.h"

#include <gtest/gtest.h>

namespace linechop {
namespace {

constexpr long long kMs = 1'000'000;

TEST(BellBudget, EightInARowThenFourPerSecond) {
    BellBudget budget;
    long long now = 1000 * kMs;
    int rung = 0;
    for (int key = 0; key < 8; ++key) rung += TakeBell(budget, now += kMs) ? 1 : 0;
    EXPECT_EQ(rung, 8);  // three keys within 250 ms ring three times
    rung = 0;
    for (int key = 0; key < 1000; ++key) rung += TakeBell(budget, now += kMs) ? 1 : 0;  // a second's flood
    EXPECT_GE(rung, 3);
    EXPECT_LE(rung, 5);
    // A pause of two seconds gives the row of eight back.
    now += 2000 * kMs;
    rung = 0;
    for (int key = 0; key < 8; ++key) rung += TakeBell(budget, now += kMs) ? 1 : 0;
    EXPECT_EQ(rung, 8);
}

}  // namespace
}  // namespace linechop
