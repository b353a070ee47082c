// The write-behind threads: each lane's blocks reach their file in order, the
// first failure by job number is kept, and after it nothing more is written
// though every descriptor handed over is still let go.
#include "runtime/write_behind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/scenario.h"

namespace linechop {
namespace {

using testing::ScratchDir;

Block BlockOf(const std::string& bytes) {
    Block block(static_cast<std::uint8_t*>(std::malloc(bytes.size() + 1)));
    std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

int OpenForWriting(const ScratchDir& dir, const std::string& name) {
    return ::open((dir.path() / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

bool IsOpen(int handle) { return ::fcntl(handle, F_GETFD) != -1; }

TEST(WriteBehind, LanesKeepTheirOrderAndWriteAtTheSameTime) {
    ScratchDir dir;
    WriteBehind writer(3);
    ASSERT_EQ(writer.lanes(), 3);
    const char* const names[3] = {"F0", "F1", "F2"};
    int handles[3];
    for (int lane = 0; lane < 3; ++lane) handles[lane] = OpenForWriting(dir, names[lane]);
    std::string expected[3];
    for (int round = 0; round < 50; ++round) {
        for (int lane = 0; lane < 3; ++lane) {
            std::string text = std::to_string(round);
            text += ',';
            writer.give(lane, handles[lane], BlockOf(text), text.size(), round == 49);
            expected[lane] += text;
        }
    }
    EXPECT_EQ(writer.finish().job, 0u);
    for (int lane = 0; lane < 3; ++lane) {
        EXPECT_EQ(dir.read(names[lane]), expected[lane]);
        EXPECT_FALSE(IsOpen(handles[lane]));
    }
    // Every block comes back, and then there are none out.
    EXPECT_EQ(writer.progress().doneWellThrough, 150u);
    for (int k = 0; k < 150; ++k) ASSERT_TRUE(writer.takeBlock(1)) << k;
    EXPECT_EQ(writer.blocksOut(), 0u);
    EXPECT_FALSE(writer.takeBlock(1));
}

TEST(WriteBehind, ProgressStopsBeforeAJobStillBeingWritten) {
    ScratchDir dir;
    WriteBehind writer(2);
    // A pipe filled to the brim: a write to it waits until it is read.
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC), 0);
    char filler[4096] = {};
    while (::write(pipeEnds[1], filler, sizeof filler) > 0) {
    }
    ASSERT_EQ(::fcntl(pipeEnds[1], F_SETFL, 0), 0);
    const int file = OpenForWriting(dir, "FILE");
    writer.give(0, pipeEnds[1], BlockOf("p"), 1, true);
    writer.give(1, file, BlockOf("f"), 1, true);
    // The second job's block comes back while the first still waits.
    ASSERT_TRUE(writer.takeBlock(2));
    EXPECT_EQ(writer.progress().doneWellThrough, 0u);
    while (::read(pipeEnds[0], filler, sizeof filler) > 0) {
    }
    EXPECT_EQ(writer.finish().job, 0u);
    EXPECT_EQ(writer.progress().doneWellThrough, 2u);
    ::close(pipeEnds[0]);
}

TEST(WriteBehind, AfterAFailureNothingMoreIsWrittenButDescriptorsAreLetGo) {
    ScratchDir dir;
    WriteBehind writer(2);
    const int good = OpenForWriting(dir, "GOOD");
    dir.write("READONLY", "");
    const int readOnly = ::open((dir.path() / "READONLY").c_str(), O_RDONLY | O_CLOEXEC);
    writer.give(0, good, BlockOf("ab"), 2, false);
    const std::uint64_t failing = writer.give(1, readOnly, BlockOf("x"), 1, false);
    const WriteFailure failure = writer.finish();
    EXPECT_EQ(failure.job, failing);
    EXPECT_EQ(failure.error, EBADF);
    EXPECT_EQ(writer.progress().doneWellThrough, failing - 1);
    // Given after the failure: written nowhere, closed all the same; a later
    // failure does not replace the first.
    writer.give(0, good, BlockOf("cd"), 2, true);
    writer.give(1, readOnly, BlockOf("y"), 1, true);
    EXPECT_EQ(writer.finish().job, failing);
    EXPECT_EQ(writer.progress().doneWellThrough, failing - 1);
    EXPECT_EQ(writer.progress().failure.job, failing);
    EXPECT_EQ(dir.read("GOOD"), "ab");
    EXPECT_FALSE(IsOpen(good));
    EXPECT_FALSE(IsOpen(readOnly));
}

}  // namespace
}  // namespace linechop
