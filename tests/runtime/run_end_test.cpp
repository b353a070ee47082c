// The ends of a run: the error report's text, where it goes, the operator's
// confirmation on the console only, and the exit statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "host/sim_host.h"
#include "runtime/call_site.h"
#include "runtime/console.h"
#include "runtime/run_end.h"
#include "support/run_end_capture.h"
#include "support/scenario.h"

namespace linechop {
namespace {

using testing::EndStatusOf;

// Gives the address as the report prints it: the call site's line in at least four upper-case hex
// digits after a fixed 0000, so a line() of 147 reads 0000:0093.
std::string Position(const CallSite& at) {
    char text[16];
    std::snprintf(text, sizeof text, "0000:%04X", static_cast<unsigned>(at.line()));
    return text;
}

// Trailing spaces are cut, so an untouched row compares equal to an empty string. Leading spaces
// stay, which lets a test see the column where a text began.
std::string RowText(const Machine& m, int row) {
    std::string s;
    for (int c = 1; c <= kColumns; ++c) s.push_back(static_cast<char>(m.screen.character(row, c)));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST(RunEnd, ErrorReportTextAndStatusOnARedirectedOutput) {
    struct Case {
        int number;
        const char* message;
    };
    const Case cases[] = {{5, "Illegal function call"},   {6, "Overflow"},
                          {8, "Unprintable error"},       {1, "Unprintable error"},
                          {255, "Unprintable error"},     {62, "Input past end of file"},
                          {75, "Path/File access error"}, {76, "Path not found"}};
    for (const Case& c : cases) {
        SimOptions options;
        options.standardOutputRedirected = true;
        SimHost host(options);
        Machine m(host, "");
        const CallSite at = CallSite::current();
        EXPECT_EQ(EndStatusOf([&] { RaiseRuntimeError(m, c.number, at); }), c.number);
        // No confirmation when the output is not the console.
        EXPECT_EQ(host.capturedOutput(),
                  std::string("\r\n") + c.message + " in module LINECHOP at address " + Position(at) + "\r\n")
            << "error " << c.number;
        // And one line on standard error, for the log of whoever runs it.
        EXPECT_EQ(host.capturedErrors(),
                  "linechop: " + std::string(c.message) + " (error " + std::to_string(c.number) + ")\n");
    }
}

TEST(RunEnd, ErrorOnTheConsoleReportsOnTheNextRowThenAsksForAKey) {
    SimOptions options;
    options.keys = {{'x', 0x2D}};  // typed before the prompt: discarded, not the answer
    SimHost host(options);
    Machine m(host, "");
    SetCursor(m, 10, 1);
    PrintText(m, "abc", false);
    const CallSite at = CallSite::current();
    EXPECT_EQ(EndStatusOf([&] { RaiseRuntimeError(m, 5, at); }), 5);
    EXPECT_EQ(RowText(m, 10), "abc");
    EXPECT_EQ(RowText(m, 11), "Illegal function call in module LINECHOP at address " + Position(at));
    EXPECT_EQ(RowText(m, 12), "");
    EXPECT_EQ(RowText(m, 13), "Hit any key to return to system");
    EXPECT_EQ(m.console.row, 14);
    EXPECT_EQ(m.console.column, 1);
    EXPECT_EQ(host.keysLeft(), 0u);
    EXPECT_EQ(host.capturedOutput(), "");
    EXPECT_EQ(host.capturedErrors(), "");  // the screen says it
}

TEST(RunEnd, RedirectedInputReportsWithoutThePrompt) {
    SimOptions options;
    options.standardInput = "";
    SimHost host(options);
    Machine m(host, "");
    // Column 4 of an empty row: the report must still begin in column 1 of the next row.
    SetCursor(m, 10, 4);
    EXPECT_EQ(EndStatusOf([&] { RaiseRuntimeError(m, 62); }), 62);
    // No call site is passed here, so the line part of the address is unknown and only the text
    // before it is compared. rfind from position 0 matches at the start of the row or not at all.
    EXPECT_EQ(RowText(m, 11).rfind("Input past end of file in module LINECHOP at address 0000:", 0), 0u);
    EXPECT_EQ(RowText(m, 13), "");
    EXPECT_EQ(m.console.row, 12);
}

TEST(RunEnd, EndProgramNeverAsksAndEndsWithTheGivenStatus) {
    for (int status : {0, kExitNotice}) {
        SimHost host(SimOptions{});
        Machine m(host, "");
        // A pending error is planted to show that EndProgram clears it and neither reports it nor
        // lets it change the status.
        m.pendingError = 5;
        SetCursor(m, 10, 1);
        EXPECT_EQ(EndStatusOf([&] { EndProgram(m, status); }), status);
        EXPECT_EQ(m.pendingError, 0);
        // Every row blank means that neither a report nor a prompt was written.
        for (int row = 1; row <= 25; ++row) EXPECT_EQ(RowText(m, row), "") << "row " << row;
    }
}

TEST(RunEnd, BreakWritesRightAfterTheTextThenPromptsAndEndsWithZero) {
    SimHost host(SimOptions{});
    Machine m(host, "");
    SetCursor(m, 16, 3);
    PrintText(m, "> abc", false);
    EXPECT_EQ(EndStatusOf([&] { ReportBreak(m); }), 0);
    // "> abc" fills columns 3 to 7 and the break text follows at column 8 without a new row.
    // Unlike after an error, the prompt comes on the very next row.
    EXPECT_EQ(RowText(m, 16), "  > abc*Break*");
    EXPECT_EQ(RowText(m, 17), "Hit any key to return to system");
}

// The report goes through the system's output, which the console's text
// window does not bind: from low on the screen it runs down through row 25
// and scrolls the whole screen only past it.
TEST(RunEnd, TheReportRunsThroughRow25AndScrollsOnlyPastIt) {
    struct Case {
        const char* golden;
        const char* tail;
        const char* keys;
        bool oldFirstPiece;
    };
    const Case cases[] = {
        {"report_after_long_base", "in.txt/abcdef/1E400", "xy<Enter>", false},
        {"report_after_new_base", "in.txt/ab/1E400", "1cd<Enter>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        testing::ScratchDir dir;
        dir.write("in.txt", "A\r\n");
        // With this file already there the second case starts in another state than the first, but
        // the report must land on the same rows.
        if (c.oldFirstPiece) dir.write("AB001.OUT", "old\r\n");
        const testing::RunResult r = testing::Run(c.tail, c.keys);
        EXPECT_EQ(r.status, 6);
        // Report on row 22, prompt on row 24, cursor on row 25: the last row is used before
        // anything more scrolls.
        EXPECT_EQ(r.row(22).rfind("Overflow in module LINECHOP at address 0001:", 0), 0u) << r.row(22);
        EXPECT_EQ(r.row(24), "Hit any key to return to system");
        EXPECT_EQ(r.machine->console.row, 25);
        EXPECT_EQ(r.machine->console.column, 1);
        // The address names a source line, which moves with any edit there.
        testing::ExpectGoldenText(std::regex_replace(r.transcript(), std::regex("0001:[0-9A-F]{4}"), "0001:...."),
                                  c.golden);
    }
}

}  // namespace
}  // namespace linechop
