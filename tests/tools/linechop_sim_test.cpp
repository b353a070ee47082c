// linechop-sim, the tool, as the manual page describes it: the transcript,
// a key name --keys refuses, the clock of --time, the redirections, the waits
// and the pictures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/scenario.h"
#include "support/split_runs.h"

namespace linechop::testing {
namespace {

struct ToolRun {
    int status = -1;
    std::string out;  // standard output and standard error
};

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

ToolRun Sim(const std::vector<std::string>& arguments) {
    std::string command = Quote(LINECHOP_SIM);
    for (const std::string& a : arguments) command += ' ' + Quote(a);
    ToolRun run;
    if (std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
        const int status = ::pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LinechopSim, TranscriptOfTheFinalScreen) {
    for (bool attrs : {false, true}) {
        ScratchDir dir;
        dir.write("notes.txt", NumberedLines(1, 250));
        std::vector<std::string> arguments = {"notes.txt/nt/100"};
        if (attrs) arguments.insert(arguments.begin(), "--attrs");
        ToolRun run = Sim(arguments);
        EXPECT_EQ(run.status, 0);
        const std::vector<std::string> lines = Lines(run.out);
        const std::size_t rows = attrs ? 50 : 25;
        ASSERT_EQ(lines.size(), rows + 3) << run.out;
        EXPECT_EQ(lines[0], "--- final");
        EXPECT_EQ(lines[10], "  Finshed.... there were  3  files SPLIT out of NOTES.TXT.");
        if (attrs) {
            std::string row1;  // bright white on black, the whole row
            for (int k = 0; k < 80; ++k) row1 += "0F";
            EXPECT_EQ(lines[26], row1);
        }
        EXPECT_EQ(lines[rows + 1], "cursor 15 1");
        EXPECT_EQ(lines[rows + 2], "exit 0");
        EXPECT_EQ(dir.read("NT003.OUT"), NumberedLines(201, 50));
    }
}

// A key name --keys does not know is refused with the usage.  What the known
// ones do is shown by the cases keys_* in tests/cases.
TEST(LinechopSim, UnknownKeyName) {
    ToolRun unknown = Sim({"--keys", "<Nope>", "x"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(Has(unknown.out, "usage: linechop-sim")) << unknown.out;
}

// --time sets the clock the splash draws its field from; --waits prints the
// screen at every wait, the splash's first.
TEST(LinechopSim, TimeAndWaits) {
    ScratchDir dir;
    auto splash = [](const char* time) {
        ToolRun run = Sim({"--waits", "--time", time});
        EXPECT_EQ(run.status, 1);  // the usage screen
        EXPECT_EQ(run.out.rfind("--- wait 1\n", 0), 0u) << run.out;
        return run.out.substr(0, run.out.find("--- final"));
    };
    EXPECT_EQ(splash("10:13:17.00"), splash("10:13:17.00"));
    EXPECT_NE(splash("10:13:17.00"), splash("10:13:48.00"));
    EXPECT_EQ(Sim({"--time", "25:00:00"}).status, 2);
}

// --facts: each wait's kind and cursor, and the keys never read.  The
// collision question waits for a key; "1" chooses a new base, whose prompt
// reads "cd" and the Enter; the "z" after it is never read.
TEST(LinechopSim, Facts) {
    ScratchDir dir;
    dir.write("notes.txt", NumberedLines(1, 250));
    dir.write("NT001.OUT", "old\r\n");
    ToolRun run = Sim({"--facts", "--keys", "1cd<Enter>z", "--", "notes.txt/nt/100"});
    EXPECT_EQ(run.status, 0) << run.out;
    const std::size_t facts = run.out.find("--- facts\n");
    ASSERT_NE(facts, std::string::npos) << run.out;
    ASSERT_NE(run.out.find("exit 0\n--- facts\n"), std::string::npos) << "the facts come after the status";
    const std::vector<std::string> lines = Lines(run.out.substr(facts));
    ASSERT_GE(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[1].rfind("wait 1 clock cursor ", 0), 0u) << lines[1];  // the splash
    EXPECT_EQ(lines[2].rfind("wait 2 key cursor ", 0), 0u) << lines[2];    // the question
    EXPECT_EQ(lines.back(), "keys left 1");
    EXPECT_EQ(dir.read("CD003.OUT"), NumberedLines(201, 50));
}

TEST(LinechopSim, RedirectedStandardInputAndOutput) {
    ScratchDir dir;
    dir.write("notes.txt", NumberedLines(1, 250));
    dir.write("answer.txt", "100\r\n");
    ToolRun run = Sim({"--stdin", "answer.txt", "--stdout", "out.txt", "notes.txt/nt/10"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(dir.read("NT003.OUT"), NumberedLines(201, 50));
    EXPECT_TRUE(Has(dir.read("out.txt"), "Thanks for trying us!\r\n")) << dir.read("out.txt");
}

// --svg draws the final screen, or the screen of one wait or of one frame of
// the progress line; a number the run never reached is refused.
TEST(LinechopSim, Pictures) {
    struct Case {
        std::vector<std::string> options;
        int status;
        const char* drawn;  // a text of the picture; "" when none is written
    };
    const std::vector<Case> cases = {
        {{"--svg", "p.svg"}, 0, ">Thanks<"},
        {{"--svg", "p.svg", "--svg-wait", "1"}, 0, ">again!<"},
        {{"--svg", "p.svg", "--svg-progress", "2"}, 0, ">Creating<"},
        {{"--svg", "p.svg", "--svg-wait", "9"}, 2, ""},
        {{"--svg", "p.svg", "--svg-progress", "99"}, 2, ""},
        {{"--svg-wait", "1"}, 2, ""},
        {{"--svg", "p.svg", "--svg-wait", "0"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back());
        ScratchDir dir;
        dir.write("notes.txt", NumberedLines(1, 2000));  // long enough for frames of the split
        std::vector<std::string> arguments = c.options;
        arguments.push_back("notes.txt/nt/300");
        ToolRun run = Sim(arguments);
        EXPECT_EQ(run.status, c.status) << run.out;
        if (*c.drawn) {
            const std::string svg = dir.read("p.svg");
            EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
            EXPECT_TRUE(Has(svg, c.drawn)) << svg;
            if (c.options.size() > 2 && c.options[2] == "--svg-progress") {
                EXPECT_FALSE(Has(svg, ">Finshed."));
            }
        } else {
            EXPECT_FALSE(dir.exists("p.svg"));
        }
    }
}

}  // namespace
}  // namespace linechop::testing
