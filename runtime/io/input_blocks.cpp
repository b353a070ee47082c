// The input's blocks.
#include "runtime/io/input_blocks.h"

#include <algorithm>
#include <cerrno>

#include "host/file_errors.h"
#include "runtime/io/jobs.h"

namespace linechop {
namespace {

// A read of a stream waits this long before the split loop is given a
// moment to show the screen and look for signals.
constexpr int kInputWaitMilliseconds = 30;

// The rest is read with read(), from `from`.
void ReadOnFrom(InputBlocks& input, std::uint64_t from) {
    input.mapped = false;
    if (const int error = ReadFrom(input.handle, from)) input.readError = FileErrorNumber(FileAction::Read, error);
}

// The window's next block, its pages brought in; nullptr when the rest is
// to be read (then `error`, if reading from there cannot even begin, or
// no block can be had).  The input is mapped the first time.
Block* TakeFromWindow(InputBlocks& input, Jobs& jobs, std::size_t blockBytes, int& error) {
    const std::uint64_t from = input.blockStart + input.size;
    if (!input.mapped) {
        input.mapWanted = false;
        FileKind kind = FileKind::Other;
        FileIdentity identity;
        std::uint64_t size = 0;
        if (!DescribeHandle(input.handle, kind, identity, size) || size <= from ||
            !MapInput(input.handle, size, input.mapping))
            return nullptr;
        input.mapped = true;
    }
    if (from < input.mapping.length) {
        Block* view = TakeViewFor(jobs, *input.window, from);
        if (view == nullptr) {
            error = 7;
            return nullptr;
        }
        // As much as a read would bring: the rest of a block the file layer began.
        const bool tail = input.in != nullptr && !input.inWindow && input.size < blockBytes;
        const std::uint64_t wanted = tail ? blockBytes - input.size : blockBytes;
        // Within one chunk of the input, where a block fits in one: its pages go back with the chunk's.
        const std::uint64_t chunkLeft = kWindowChunkBytes - from % kWindowChunkBytes;
        const std::uint64_t most = blockBytes <= kWindowChunkBytes ? std::min(wanted, chunkLeft) : wanted;
        view->viewBytes = static_cast<std::size_t>(std::min(most, input.mapping.length - from));
        view->data = const_cast<std::uint8_t*>(input.mapping.bytes) + from;
        if (BringInPages(input.mapping, from, view->viewBytes)) {
            PlaceInWindow(view);
            return view;
        }
        view->data = nullptr;
        ReleaseBlock(view);
    }
    // Its end, or a page that cannot be had: read() says what the file holds there.
    ReadOnFrom(input, from);
    return nullptr;
}

}  // namespace

InputStep ReadMoreInput(InputBlocks& input, Jobs& jobs, BlockPool& pool, std::size_t blockBytes, int& error) {
    if (input.mapWanted || input.mapped) {
        if (Block* view = TakeFromWindow(input, jobs, blockBytes, error)) {
            if (input.in != nullptr) ReleaseBlock(input.in);
            input.in = view;
            input.inWindow = true;
            input.blockStart += input.size;
            input.size = view->viewBytes;
            input.at = 0;
            return InputStep::Block;
        }
        if (error != 0) return InputStep::Failed;
    }
    if (input.readError != 0) {
        error = input.readError;
        return InputStep::Failed;
    }
    if (input.kind != FileKind::Regular) {
        const int ready = WaitForInput(input.handle, kInputWaitMilliseconds);
        if (ready == 0) return InputStep::Waiting;
    }
    const bool tail = input.in != nullptr && !input.inWindow && input.size < blockBytes;
    Block* block = tail ? input.in : TakeBlockFor(jobs, pool);
    if (block == nullptr) {
        error = 7;
        return InputStep::Failed;
    }
    const std::size_t from = tail ? input.size : 0;
    const long got = ReadSome(input.handle, block->data + from, blockBytes - from);
    if (got < 0) {
        const int readError = errno;
        if (!tail) ReleaseBlock(block);
        if (readError == EINTR) return InputStep::Waiting;  // a terminating signal: the caller ends on it
        error = FileErrorNumber(FileAction::Read, readError);
        return InputStep::Failed;
    }
    if (!tail) {
        if (input.in != nullptr) ReleaseBlock(input.in);
        input.in = block;
        input.inWindow = false;
        input.blockStart += input.size;
        input.size = input.at = 0;
    }
    input.size += static_cast<std::size_t>(got);
    if (got == 0) input.ended = true;
    return InputStep::Block;
}

void LeaveWindow(InputBlocks& input) {
    const std::uint64_t from = input.blockStart + input.at;
    ReleaseBlock(input.in);
    input.in = nullptr;
    input.inWindow = false;
    input.blockStart = from;
    input.size = input.at = 0;
    ReadOnFrom(input, from);
}

void CloseInput(InputBlocks& input) {
    if (input.in != nullptr) ReleaseBlock(input.in);
    input.in = nullptr;
    input.inWindow = false;
    UnmapInput(input.mapping);
    input.mapped = false;
    if (input.handle >= 0) CloseHandle(input.handle);
    input.handle = -1;
}

}  // namespace linechop
