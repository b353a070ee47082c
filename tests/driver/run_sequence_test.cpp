// The run sequence: the line-count rule, and the whole run that ends on an
// overflowing count.  The runs that end at the usage screen, at a missing
// input or at the prompt are whole-run cases in tests/cases.
#include <gtest/gtest.h>

#include <string>

#include "driver/run_sequence.h"
#include "host/sim_host.h"
#include "support/run_end_capture.h"
#include "support/scenario.h"
#include "toolkit/parsdlim.h"

namespace linechop {
namespace {

using testing::EndStatusOf;
using testing::ScratchDir;

// Whether text is the prefix followed by exactly four upper-case hex digits.
bool IsPrefixAndPosition(const std::string& text, const std::string& prefix) {
    if (text.size() != prefix.size() + 4 || text.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < text.size(); ++i)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'A' && text[i] <= 'F'))) return false;
    return true;
}

const std::string kOverflowReport = "Overflow in module LINECHOP at address 0001:";

TEST(DecideLineCount, RangeIsTestedBeforeRounding) {
    struct Case {
        const char* tail;
        bool asked;  // the line-count prompt was called (it ends the run here)
        int code;
        int lineCount;
    };
    // clang-format off
    const Case cases[] = {
        {"IN.TXT", false, 0, 300},          {"IN.TXT/AB", false, 0, 300},
        {"IN.TXT/AB/500", false, 0, 500},   {"IN.TXT/AB/30", false, 0, 30},
        {"IN.TXT/AB/9999", false, 0, 9999}, {"IN.TXT/AB/500/X", false, 0, 500},
        {"IN.TXT/AB/30.5", false, 0, 30},   {"IN.TXT/AB/31.5", false, 0, 32},
        {"IN.TXT/AB/9998.5", false, 0, 9998}, {"IN.TXT/AB/ 5 00", false, 0, 500},
        {"IN.TXT/AB/&H1F4", false, 0, 500}, {"IN.TXT/AB/9999.4", true, 1, 0},
        {"IN.TXT/AB/10000", true, 1, 0},    {"IN.TXT/AB/29.5", true, 2, 0},
        {"IN.TXT/AB/29.6", true, 2, 0},     {"IN.TXT/AB/ABC", true, 2, 0},
        {"IN.TXT/AB/", true, 2, 0},         {"IN.TXT/AB/-40", true, 2, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SimHost host{SimOptions{}};
        Machine m{host, ""};
        RunState run;
        run.commandFields.assign(6, Text());
        PARSDLIM(c.tail, "/", run.commandFields, run.fieldCount, 0);
        const bool ended = EndStatusOf([&] { DecideLineCount(m, run); }).has_value();
        EXPECT_EQ(ended, c.asked) << c.tail;
        EXPECT_EQ(run.lineCountCode, c.code) << c.tail;
        EXPECT_EQ(run.lineCount, c.lineCount) << c.tail;
    }
}

TEST(DecideLineCount, ANumberBeyondTheDoubleRangeIsAnOverflow) {
    SimOptions options;
    options.standardOutputRedirected = true;
    SimHost host{options};
    Machine m{host, ""};
    RunState run;
    PARSDLIM("IN.TXT/AB/1E400", "/", run.commandFields, run.fieldCount, 0);
    EXPECT_EQ(EndStatusOf([&] { DecideLineCount(m, run); }), 6);
    EXPECT_EQ(run.lineCount, 0);
    const std::string& output = host.capturedOutput();
    ASSERT_GE(output.size(), 4u);
    EXPECT_EQ(output.substr(0, 2), "\r\n");
    EXPECT_EQ(output.substr(output.size() - 2), "\r\n");
    EXPECT_TRUE(IsPrefixAndPosition(output.substr(2, output.size() - 4), kOverflowReport)) << output;
}

// The report's address is the line of the call in the source, so this screen
// is no golden file.
TEST(RunSequence, AnOverflowingCountEndsWithTheReportUnderTheTitle) {
    ScratchDir dir;
    dir.write("IN.TXT", "one\r\n");
    auto result = testing::Run("in.txt/ab/1E400");
    EXPECT_EQ(result.status, 6);
    EXPECT_TRUE(IsPrefixAndPosition(result.row(6), kOverflowReport)) << result.row(6);
    EXPECT_EQ(result.row(7), "");
    EXPECT_EQ(result.row(8), "Hit any key to return to system");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"IN.TXT"}));
}

}  // namespace
}  // namespace linechop
