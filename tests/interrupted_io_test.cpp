// A terminating signal that arrives while a line is written: the run ends
// only once the whole line is held, so the piece it closes ends with a line.
#include <gtest/gtest.h>

#include <csignal>

#include "runtime/host/signals.h"
#include "runtime/host/sim_host.h"
#include "runtime/machine.h"
#include "runtime/text_files.h"
#include "support/run_end_capture.h"
#include "support/scenario.h"

namespace linechop {
namespace {

using testing::EndStatusOf;
using testing::ScratchDir;

TEST(InterruptedOutput, SignalDuringALineEndsTheRunAfterIt) {
    ScratchDir dir;
    SimOptions options;
    options.watchSignals = true;
    SimHost host(options);
    Machine m(host, "");
    m.files.blockSize = 16;  // the second line of 12 bytes crosses the first block's end
    OpenTextFile(m, "OUT.TXT", 2, FileMode::Output);
    WriteTextLine(m, 2, "FIRST LINE");
    InstallTerminationHandlers();
    ::raise(SIGTERM);
    std::optional<int> status = EndStatusOf([&] { WriteTextLine(m, 2, "OTHER LINE"); });
    ForgetTerminationSignal();
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) std::signal(signalNumber, SIG_DFL);
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_TRUE(m.files.open.empty());
    EXPECT_EQ(dir.read("OUT.TXT"), "FIRST LINE\r\nOTHER LINE\r\n");
}

}  // namespace
}  // namespace linechop
