// The window of a mapped input holds the pages of a few chunks at most: a
// block in one chunk more is refused while the oldest chunk still has a
// block in use (a writer behind the others), and had once that one is let
// go; blocks of a chunk already held are had whatever the others hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/mapped_input.h"
#include "runtime/io/blocks.h"
#include "support/scenario.h"

namespace linechop {
namespace {

constexpr std::size_t kBlockBytes = 256 * 1024;
constexpr std::uint64_t kChunks = kResidentChunks + 2;

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        if (!InputMappingOffered()) GTEST_SKIP() << "this host maps no input";
        scratch.write("IN.TXT", std::string(kChunks * kWindowChunkBytes, 'x'));
        handle = ::open((scratch.path() / "IN.TXT").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(handle, 0);
        ASSERT_TRUE(MapInput(handle, kChunks * kWindowChunkBytes, mapping));
    }
    void TearDown() override {
        UnmapInput(mapping);
        if (handle >= 0) ::close(handle);
    }

    // The window's block for the bytes from `offset`, placed as the input takes it; nullptr if refused.
    Block* Take(BlockPool& window, std::uint64_t offset) {
        Block* view = TakeView(window, offset);
        if (view == nullptr) return nullptr;
        view->data = const_cast<std::uint8_t*>(mapping.bytes) + offset;
        view->viewBytes = kBlockBytes;
        PlaceInWindow(view);
        return view;
    }

    testing::ScratchDir scratch;
    int handle = -1;
    InputMapping mapping;
};

TEST_F(Window, ChunksLetGoOfLeaveRoomWhateverOneBlockBehindKeeps) {
    BlockPool window(kBlockBytes, 40, &mapping);
    Block* behind = Take(window, 0);  // a writer behind keeps the first chunk
    ASSERT_NE(behind, nullptr);
    // Every later chunk's blocks are let go as they are written: the input
    // goes on past as many chunks as the window holds.
    for (std::uint64_t chunk = 1; chunk < kChunks; ++chunk) {
        for (std::uint64_t block = 0; block < 2; ++block) {
            Block* view = Take(window, chunk * kWindowChunkBytes + block * kBlockBytes);
            ASSERT_NE(view, nullptr) << "chunk " << chunk << ", block " << block;
            ReleaseBlock(view);
        }
    }
    ReleaseBlock(behind);
}

TEST_F(Window, AChunkKeptByABlockBehindBoundsHowFarTheInputGoes) {
    BlockPool window(kBlockBytes, 40, &mapping);
    std::vector<Block*> kept;
    // Every chunk keeps its last block: a writer behind in each.
    for (std::uint64_t chunk = 0; chunk < kResidentChunks; ++chunk) {
        Block* block = Take(window, chunk * kWindowChunkBytes);
        ASSERT_NE(block, nullptr) << "chunk " << chunk;
        kept.push_back(block);
    }
    EXPECT_EQ(Take(window, kResidentChunks * kWindowChunkBytes), nullptr) << "one chunk more than the window holds";
    ReleaseBlock(kept.front());
    Block* next = Take(window, kResidentChunks * kWindowChunkBytes);
    ASSERT_NE(next, nullptr) << "the oldest chunk let go of";
    EXPECT_EQ(Take(window, (kResidentChunks + 1) * kWindowChunkBytes), nullptr);
    ReleaseBlock(next);
    for (std::size_t k = 1; k < kept.size(); ++k) ReleaseBlock(kept[k]);
    Block* after = Take(window, (kResidentChunks + 1) * kWindowChunkBytes);
    ASSERT_NE(after, nullptr);
    ReleaseBlock(after);
}

}  // namespace
}  // namespace linechop
