// The text operations: results, the refusals that raise error 5, the text limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "host/sim_host.h"
#include "runtime/call_site.h"
#include "runtime/text_ops.h"
#include "support/run_end_capture.h"

namespace linechop {
namespace {

using namespace std::string_literals;
using testing::EndStatusOf;

// Marks a case that must be refused. ResultOf returns the same empty optional for error 5, and
// Shown turns both into "E5", so they compare equal.
constexpr std::optional<Text> kError5 = std::nullopt;

// A result as the failure messages show it: the text in quotes, or "E5".
std::string Shown(const std::optional<Text>& result) { return result ? "'" + *result + "'" : "E5"; }

// With standard output redirected, the host keeps what the run writes, and the last test reads it
// back through capturedOutput().
SimOptions Redirected() {
    SimOptions options;
    options.standardOutputRedirected = true;
    return options;
}

// The machine is built on the host, so the host must stay declared first. Each test gets a fresh
// pair, but within one test all cases share it, so a refused case is followed by others on the
// same machine.
struct TextOpsTest : ::testing::Test {
    SimHost host{Redirected()};
    Machine m{host, ""};

    // The operation's result, or nothing when it ended the run with error 5.
    template <typename Operation>
    std::optional<Text> ResultOf(Operation operation) {
        // EndStatusOf drops the operation's return value, so the lambda stores it out here.
        Text result;
        std::optional<int> status = EndStatusOf([&] { result = operation(); });
        if (!status) return result;
        // Any other status fails the test here, yet the caller still gets an empty result and goes
        // on to its next case.
        EXPECT_EQ(*status, 5);
        return std::nullopt;
    }
};

TEST_F(TextOpsTest, TakeLeftRightMiddle) {
    struct Case {
        char op;  // L, R, M
        Text s;
        int a, b;
        std::optional<Text> expected;
    };
    // Counts past the end are cut: "ABC" from 2 for 9 gives "BC". A start one past the end (4)
    // gives empty text, while start 0 and negative counts are refused. The s suffix keeps the zero
    // byte, which a plain literal would end at.
    const Case cases[] = {
        {'L', "ABC", 2, 0, "AB"},     {'L', "ABC", 0, 0, ""},      {'L', "ABC", 9, 0, "ABC"},
        {'L', "ABC", -1, 0, kError5}, {'R', "ABC", 2, 0, "BC"},    {'R', "ABC", 0, 0, ""},
        {'R', "ABC", 3, 0, "ABC"},    {'R', "ABC", 9, 0, "ABC"},   {'R', "", 1, 0, ""},
        {'R', "ABC", -1, 0, kError5}, {'M', "ABC", 2, 1, "B"},     {'M', "ABC", 2, 9, "BC"},
        {'M', "ABC", 3, 1, "C"},      {'M', "ABC", 4, 1, ""},      {'M', "ABC", 1, 0, ""},
        {'M', "", 1, 1, ""},          {'M', "ABC", 0, 1, kError5}, {'M', "ABC", 1, -1, kError5},
        {'M', "A\0C"s, 2, 2, "\0C"s},
    };
    for (const Case& c : cases) {
        std::optional<Text> got = ResultOf([&] {
            switch (c.op) {
                case 'L': return TakeLeft(m, c.s, c.a);
                case 'R': return TakeRight(m, c.s, c.a);
                default: return TakeMiddle(m, c.s, c.a, c.b);
            }
        });
        // Shown puts quotes around real text, so a result that reads E5 cannot pass for a refusal.
        EXPECT_EQ(Shown(got), Shown(c.expected)) << c.op << " of '" << c.s << "' " << c.a << "," << c.b;
    }
}

TEST_F(TextOpsTest, OverwriteMiddleKeepsTheTargetsLength) {
    // The number written is the least of n, the source's length and the room left. From 4, "xyz"
    // has room for two characters and gives "ABCxy"; from 2 with n = 9 it is the source that runs
    // out, giving "AxyzE". Start 6 is refused here, although TakeMiddle accepts a start one past
    // the end.
    struct Case {
        int start;
        Text source;
        std::optional<int> n;
        std::optional<Text> expected;
    };
    // clang-format off
    const Case cases[] = {
        {2, "xy", kAsManyAsFit, "AxyDE"},  {4, "xyz", kAsManyAsFit, "ABCxy"}, {5, "xyz", kAsManyAsFit, "ABCDx"},
        {2, "xyz", 1, "AxCDE"},            {2, "xyz", 0, "ABCDE"},            {2, "xyz", 9, "AxyzE"},
        {1, "", kAsManyAsFit, "ABCDE"},    {6, "x", kAsManyAsFit, kError5},   {0, "x", kAsManyAsFit, kError5},
        {2, "x", -1, kError5},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The operation changes its target in place, so each case needs a new one.
        Text target = "ABCDE";
        std::optional<Text> got = ResultOf([&] {
            OverwriteMiddle(m, target, c.start, c.source, c.n);
            return target;
        });
        EXPECT_EQ(Shown(got), Shown(c.expected)) << "start " << c.start << " source '" << c.source << "'";
        // Checks the target itself rather than the result, so the length is tested after a refusal
        // too.
        EXPECT_EQ(target.size(), 5u);
    }
    // Empty text has no position 1, so even the lowest start is refused.
    Text empty;
    EXPECT_EQ(Shown(ResultOf([&] {
                  OverwriteMiddle(m, empty, 1, "x");
                  return empty;
              })),
              "E5");
}

TEST_F(TextOpsTest, JoinTextRefusesMoreThan32767Characters) {
    EXPECT_EQ(JoinText(m, "AB", "CD"), "ABCD");
    EXPECT_EQ(JoinText(m, "", ""), "");
    const Text half(16384, 'a');
    // 16384 + 16383 is exactly 32767 and passes; one more character makes 32768 and is refused. A
    // refusal here would turn into size 0 and fail the comparison.
    EXPECT_EQ(ResultOf([&] { return JoinText(m, half, Text(16383, 'b')); }).value_or("").size(), 32767u);
    EXPECT_EQ(Shown(ResultOf([&] { return JoinText(m, half, Text(16384, 'b')); })), "E5");
}

TEST_F(TextOpsTest, CompareTextIsUnsignedBytesThenLength) {
    struct Case {
        Text a, b;
        Order expected;
    };
    // "\x80" must come after "A" because 128 > 65; compared as signed chars it would be -128 and
    // come first. "A\0" is greater than "A" only by its length, so the zero byte has to count.
    const Case cases[] = {
        {"A", "B", Order::Less},       {"B", "A", Order::Greater},       {"AB", "AB", Order::Equal},
        {"AB", "ABC", Order::Less},    {"ABC", "AB", Order::Greater},    {"", "", Order::Equal},
        {"", "A", Order::Less},        {"\x80", "A", Order::Greater},    {"a", "B", Order::Greater},
        {"A\0"s, "A", Order::Greater}, {"\xff", "\x7f", Order::Greater},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareText(c.a, c.b), c.expected) << "'" << c.a << "' against '" << c.b << "'";
}

TEST_F(TextOpsTest, FindText) {
    struct Case {
        Text s, t;
        int expected;
    };
    // Positions count from 1, and 0 means not found. Empty text is found at 1, except in empty
    // text, where the answer is 0. "AB" in "AAB" is at 2, so a failed partial match at 1 must not
    // end the search.
    const Case cases[] = {
        {"", "", 0},    {"AB", "", 1},    {"", "A", 0},    {"ABCABC", "CA", 3}, {"AB", "ABC", 0},
        {"AB", "B", 2}, {"AAB", "AB", 2}, {"ABC", "X", 0}, {"A\0B"s, "\0"s, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(FindText(c.s, c.t), c.expected) << "'" << c.t << "' in '" << c.s << "'";
    EXPECT_EQ(TextLength("A\0B"s), 3);
}

TEST_F(TextOpsTest, CharTextSpacesRepeatChar) {
    struct Case {
        char op;  // C, S, R
        int n, code;
        std::optional<Text> expected;
    };
    // CharText refuses codes outside 0 to 255, but RepeatChar keeps the low byte: 256 + 66 gives
    // "B" and -1 gives the byte 255. The unused number of a C or S case is 0.
    const Case cases[] = {
        {'C', 0, 0, "\0"s},     {'C', 0, 255, "\xff"}, {'C', 0, 65, "A"},        {'C', 0, 256, kError5},
        {'C', 0, -1, kError5},  {'S', 0, 0, ""},       {'S', 3, 0, "   "},       {'S', -1, 0, kError5},
        {'R', 3, 65, "AAA"},    {'R', 0, 65, ""},      {'R', 2, 256 + 66, "BB"}, {'R', 2, -1, "\xff\xff"},
        {'R', -1, 65, kError5},
    };
    for (const Case& c : cases) {
        std::optional<Text> got = ResultOf([&] {
            switch (c.op) {
                case 'C': return CharText(m, c.code);
                case 'S': return Spaces(m, c.n);
                default: return RepeatChar(m, c.n, c.code);
            }
        });
        EXPECT_EQ(Shown(got), Shown(c.expected)) << c.op << " " << c.n << "," << c.code;
    }
    // A count beyond the longest text is refused like a negative one.
    EXPECT_EQ(ResultOf([&] { return Spaces(m, kTextLimit); }).value_or("").size(), 32767u);
    EXPECT_EQ(Shown(ResultOf([&] { return Spaces(m, kTextLimit + 1); })), "E5");
    // Code 65 is valid, so only the count can cause this refusal.
    EXPECT_EQ(Shown(ResultOf([&] { return RepeatChar(m, kTextLimit + 1, 65); })), "E5");
}

// The expected line is taken as one more than the line that asks for it, so the TakeLeft call must
// stay directly below that statement. Even a comment put between them breaks the test.
TEST_F(TextOpsTest, TheReportNamesTheCallersCall) {
    // The refusal is reported against the line of the call, not a line inside the operation.
    const unsigned line = CallSite::current().line() + 1;
    EXPECT_EQ(EndStatusOf([&] { TakeLeft(m, "A", -1); }), 5);
    // The report gives the line as four hex digits: 200 would read 00C8.
    char position[16];
    std::snprintf(position, sizeof position, "%04X", line);
    EXPECT_EQ(host.capturedOutput(),
              "\r\nIllegal function call in module LINECHOP at address 0000:"s + position + "\r\n");
}

}  // namespace
}  // namespace linechop
