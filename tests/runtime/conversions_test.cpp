// Number texts, the value of a text, rounding, the command tail, the time
// text and the random generator.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "host/sim_host.h"
#include "runtime/conversions.h"
#include "support/run_end_capture.h"

namespace linechop {
namespace {

using namespace std::string_literals;
using testing::EndStatusOf;

SimOptions Redirected() {
    SimOptions options;
    options.standardOutputRedirected = true;
    return options;
}

struct ConversionsTest : ::testing::Test {
    SimHost host{Redirected()};
    Machine m{host, ""};
};

TEST_F(ConversionsTest, ValueOfReadsTheNumberAtTheStart) {
    struct Case {
        Text text;
        double expected;
    };
    // clang-format off
    const Case cases[] = {
        // Decimal forms, the scan stopping at the first character that does not fit.
        {"  300", 300}, {"300abc", 300}, {"3,000", 3}, {"1e3", 1000}, {"0x12C", 0}, {"", 0}, {"x1", 0},
        {"abc", 0}, {"-", 0}, {".", 0}, {"+", 0}, {"12.5.3", 12.5}, {".5", 0.5}, {"7.", 7}, {"-7.25", -7.25},
        {"+42", 42}, {"0.1", 0.1}, {"1e-2", 0.01}, {"12D2", 1200}, {"1E+2", 100}, {"2d-1", 0.2},
        // The exponent letter is taken even without digits.
        {"12E", 12}, {"12E+", 12}, {"12Ex5", 12}, {"12E.5", 12},
        // Blanks, tabs, line feeds and carriage returns inside a decimal number.
        {" 3 00", 300}, {"1 2 3", 123}, {"- 5", -5}, {"1 E 3", 1000}, {"4\r2", 42}, {"\r42", 42},
        {"\t\n 42", 42}, {"1.\t5", 1.5},
        // Radix forms.
        {"&H12C", 300}, {"&h1f", 31}, {"&HFFFF", -1}, {"&H7FFF", 32767}, {"&H8000", -32768},
        {"&H10000", 65536}, {"&HFFFFFFFF", -1}, {"&H80000000", -2147483648.0}, {"&H-1", -1},
        {"&H-10", -16}, {"&H+10", 16}, {"&O17", 15}, {"&o17", 15}, {"&17", 15}, {"&-17", -15},
        {"&8", 0}, {"&H", 0}, {"&Hg", 0}, {"&H 5", 0}, {" \t&H10", 16}, {"&O8", 0}, {"&H1G", 1},
        {"&H123456789", 0x23456789}, {"-&H10", 0}, {"\r&H10", 0},
        // Only 18 significant digits count; leading zeros are not significant.
        {"0000000000000000000000001", 1},
        {"0.0000000000000000000001234567890123456789", 1.23456789012345678e-22},
        {"12345678901234567891234", 1.23456789012345678e22},
        {"0.1234567890123456789", 0.123456789012345678},
        // Halfway between 2^63 and the next double after truncation, above it before.
        {"9223372036854776833", 9223372036854775808.0},
        // Tiny magnitudes.
        {"1E-400", 0}, {"-1E-400", 0}, {"1E-99999", 0}, {"1E-320", 1e-320}, {"1E308", 1e308},
        // Just under the overflow threshold although it rounds to the largest double.
        {"1.79769313486231569E+308", DBL_MAX},
    };
    // clang-format on
    for (const Case& c : cases) {
        double value = -12345;
        std::optional<int> end = EndStatusOf([&] { value = ValueOf(m, c.text); });
        EXPECT_FALSE(end.has_value()) << "'" << c.text << "' ended the run";
        EXPECT_EQ(value, c.expected) << "'" << c.text << "'";
    }
}

TEST_F(ConversionsTest, ValueOfExponentStopsGrowingAt32767) {
    // Exponent digits that would take it past 32767 are read and ignored:
    // "E-32768" is E-3276, "E-32767" stays E-32767.
    const Text mantissa = "1" + Text(3000, '0');
    EXPECT_EQ(ValueOf(m, mantissa + "E-32768"), 1e-276);
    EXPECT_EQ(ValueOf(m, mantissa + "E-32767"), 0);
    EXPECT_EQ(ValueOf(m, mantissa + "E-327689"), 1e-276);
}

TEST_F(ConversionsTest, ValueOfOverflowIsError6) {
    for (const Text& text : {"1E400"s, "-1E400"s, "1.7976931348623157E+308"s, "1.8e308"s, "1E99999"s, "1E32767"s,
                             "17976931348623157" + Text(292, '0'), "2" + Text(400, '0')}) {
        EXPECT_EQ(EndStatusOf([&] { ValueOf(m, text); }), 6) << "'" << text.substr(0, 30) << "'";
    }
    EXPECT_NE(host.capturedOutput().find("\r\nOverflow in module LINECHOP at address "), std::string::npos);
}

TEST(RoundToInteger, NearestWithHalvesToEven) {
    struct Case {
        double value;
        int expected;
    };
    const Case cases[] = {
        {299.5, 300},   {300.5, 300},     {301.5, 302},   {30.5, 30},
        {31.5, 32},     {9998.5, 9998},   {2.4, 2},       {2.6, 3},
        {0.5, 0},       {1.5, 2},         {-0.5, 0},      {-1.5, -2},
        {-2.5, -2},     {-3.5, -4},       {-2.6, -3},     {0.49999999999999994, 0},
        {32767, 32767}, {-32768, -32768}, {40000, 32767}, {-40000, -32768},
        {NAN, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(RoundToInteger(c.value), c.expected) << c.value;
}

TEST(FloorReal, LargestWholeNumberNotAbove) {
    EXPECT_EQ(FloorReal(2.7), 2);
    EXPECT_EQ(FloorReal(-2.5), -3);
    EXPECT_EQ(FloorReal(-2), -2);
    EXPECT_EQ(FloorReal(0), 0);
}

TEST(NumberText, SignPlaceThenDigits) {
    struct Case {
        std::int16_t value;
        const char* expected;
    };
    const Case cases[] = {{300, " 300"},     {0, " 0"}, {-5, "-5"},  {-32768, "-32768"},
                          {32767, " 32767"}, {7, " 7"}, {10, " 10"}, {-10, "-10"}};
    for (const Case& c : cases) EXPECT_EQ(NumberText(c.value), c.expected);
}

TEST(CommandTail, LeadingBlanksDroppedLettersFolded) {
    struct Case {
        Text line;
        Text expected;
    };
    // clang-format off
    const Case cases[] = {
        {"  notes.txt/nt/100", "NOTES.TXT/NT/100"}, {"a b  ", "A B  "}, {"", ""}, {"   ", ""},
        {"\tabc", "\tABC"},  // only character 32 counts as a leading blank
        {"\x84\xe1{`@[z", "\x84\xe1{`@[Z"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SimHost host{SimOptions{}};
        Machine m{host, c.line};
        EXPECT_EQ(CommandTail(m), c.expected) << "'" << c.line << "'";
    }
    SimHost host{SimOptions{}};
    Machine m{host, " " + Text(40000, 'a')};
    EXPECT_EQ(CommandTail(m), Text(32767, 'A'));
}

TEST(TimeText, HundredthsRoundTheSecondsWithCarries) {
    struct Case {
        TimeOfDay time;
        const char* expected;
    };
    const Case cases[] = {
        {{9, 5, 30, 0}, "09:05:30"},    {{9, 5, 30, 49}, "09:05:30"},  {{9, 5, 30, 50}, "09:05:31"},
        {{9, 5, 59, 50}, "09:06:00"},   {{9, 59, 59, 99}, "10:00:00"}, {{23, 59, 59, 49}, "23:59:59"},
        {{23, 59, 59, 50}, "00:00:00"}, {{0, 0, 0, 0}, "00:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeText(c.time), c.expected) << c.expected;

    SimOptions options;
    options.startTime = {14, 7, 3, 62};
    SimHost host{options};
    Machine m{host, ""};
    EXPECT_EQ(TimeText(m), "14:07:04");
}

TEST_F(ConversionsTest, RandomSequenceFromStart) {
    const double expected[] = {0.7055475, 0.5334240, 0.5795186};
    for (double e : expected) {
        const float r = NextRandom(m);
        EXPECT_NEAR(r, e, 5e-8);
        EXPECT_EQ(std::ldexp(r, 24), std::floor(std::ldexp(r, 24))) << "a 24-bit fraction";
    }
}

TEST_F(ConversionsTest, SeedRandomMixesCharacters5To8IntoBits8To23) {
    NextRandom(m);  // state 0xB49EC3: its low byte must survive the seed
    // "4:" is 0x3A34, "56" is 0x3635; their xor is 0x0C01.
    SeedRandom(m, "12:34:56");
    EXPECT_EQ(m.randomState, 0x0C01C3u);

    // Characters 1 to 4 and beyond 8 do not matter; the seconds do.
    auto sequence = [](const Text& seed) {
        SimHost host{SimOptions{}};
        Machine m{host, ""};
        SeedRandom(m, seed);
        return std::vector<float>{NextRandom(m), NextRandom(m), NextRandom(m)};
    };
    EXPECT_EQ(sequence("12:34:56"), sequence("07:24:56xyz"));
    EXPECT_NE(sequence("12:34:56"), sequence("12:34:57"));
    EXPECT_NE(sequence("12:34:56"), sequence("12:35:56"));

    EXPECT_EQ(EndStatusOf([&] { SeedRandom(m, "12:34:5"); }), 5);
    EXPECT_EQ(EndStatusOf([&] { SeedRandom(m, ""); }), 5);
}

}  // namespace
}  // namespace linechop
