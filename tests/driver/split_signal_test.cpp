// A terminating signal from outside ends a split wherever the run notices it
// (a block read, a block write, a frame of the progress line, a wait) and the
// pieces left behind hold whole lines only: every piece but the last exactly
// the line count, the last the lines that follow, each with its CR LF.
#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <string>
#include <vector>

#include "driver/run_sequence.h"
#include "host/sim_host.h"
#include "runtime/machine.h"
#include "runtime/text_files.h"
#include "support/scenario.h"
#include "support/split_runs.h"
#include "tools/forwarding_host.h"

namespace linechop {
namespace {

using testing::NumberedLines;
using testing::PieceContents;
using testing::ScratchDir;

// The simulated host, with a signal that is there from the K-th look on.
class SignalAtLook final : public ForwardingHost {
public:
    SignalAtLook(SimHost& inner, long look) : ForwardingHost(inner), signalFrom_(look) {}

    KeyStatus readKey(Key& key) override {
        if (pendingSignal() != 0) return KeyStatus::Signal;
        return ForwardingHost::readKey(key);
    }
    int pendingSignal() override { return ++looks_ >= signalFrom_ ? SIGTERM : 0; }

    long looks() const { return looks_; }

private:
    long signalFrom_;
    long looks_ = 0;
};

struct Outcome {
    int status;
    long looks;
};

Outcome RunWithSignalAt(long look, const std::string& tail, std::size_t blockSize, const PieceWriterOptions& pieces) {
    SimHost simulated{SimOptions{}};
    SignalAtLook host(simulated, look);
    Machine m(host, tail);
    SetFileBlockSize(m, blockSize);
    int status = RunLinechop(m, pieces);
    return {status, host.looks()};
}

// The pieces must be the input's lines in order, cut every `lineCount` lines,
// with only the last one possibly short (and possibly empty).
void ExpectWholePieces(const ScratchDir& dir, int lineCount, int totalLines, const std::string& context) {
    std::vector<std::string> pieces = PieceContents(dir, "P");
    int next = 1;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const bool last = k + 1 == pieces.size();
        const int room = std::min(lineCount, totalLines - next + 1);
        const std::string& piece = pieces[k];
        ASSERT_EQ(piece.size() % 12, 0u) << context << ": piece " << k + 1 << " ends inside a line: " << piece;
        const int lines = static_cast<int>(piece.size() / 12);
        if (!last) {
            ASSERT_EQ(lines, lineCount) << context << ": piece " << k + 1;
        }
        ASSERT_LE(lines, room) << context << ": piece " << k + 1;
        ASSERT_EQ(piece, NumberedLines(next, lines)) << context << ": piece " << k + 1;
        next += lines;
    }
}

TEST(SplitSignal, EveryPlaceTheSignalIsSeenLeavesWholeLines) {
    constexpr int kLines = 75;
    constexpr int kLineCount = 30;
    // Small blocks put a block read and a block write inside most lines; the
    // pieces are written by the program's thread, and by writer threads.
    PieceWriterOptions threads;
    threads.writers = 3;
    threads.leastInputForThreads = 0;
    threads.leastPieceForThreads = 0;
    for (const PieceWriterOptions& pieces : {PieceWriterOptions{.writers = 0}, threads})
        for (std::size_t blockSize : {std::size_t{5}, std::size_t{512}}) {
            ScratchDir dir;
            dir.write("IN.TXT", NumberedLines(1, kLines));
            const std::string tail = "in.txt/p/" + std::to_string(kLineCount);
            const Outcome whole = RunWithSignalAt(std::numeric_limits<long>::max(), tail, blockSize, pieces);  // never
            ASSERT_EQ(whole.status, 0);
            ExpectWholePieces(dir, kLineCount, kLines, "no signal");
            ASSERT_EQ(PieceContents(dir, "P").size(), 3u);
            int endedInsideSplit = 0;
            for (long look = 1; look <= whole.looks; ++look) {
                for (const std::string& name : dir.list())
                    if (name != "IN.TXT") std::filesystem::remove(dir.path() / name);
                const std::string context = "block " + std::to_string(blockSize) + ", writers " +
                                            std::to_string(pieces.writers) + ", signal at look " + std::to_string(look);
                const Outcome cut = RunWithSignalAt(look, tail, blockSize, pieces);
                ASSERT_EQ(cut.status, 128 + SIGTERM) << context;
                ExpectWholePieces(dir, kLineCount, kLines, context);
                if (!PieceContents(dir, "P").empty()) ++endedInsideSplit;
                EXPECT_EQ(dir.read("IN.TXT"), NumberedLines(1, kLines)) << context;
            }
            EXPECT_GT(endedInsideSplit, 0) << "block " << blockSize;
        }
}

}  // namespace
}  // namespace linechop
