// The input's blocks.
#include "runtime/io/input_blocks.h"

#include <cerrno>

#include "host/file_errors.h"
#include "runtime/io/jobs.h"

namespace linechop {
namespace {

// A read of a stream waits this long before the split loop is given a
// moment to show the screen and look for signals.
constexpr int kInputWaitMilliseconds = 30;

}  // namespace

InputStep ReadMoreInput(InputBlocks& input, Jobs& jobs, BlockPool& pool, std::size_t blockBytes, int& error) {
    if (input.kind != FileKind::Regular) {
        const int ready = WaitForInput(input.handle, kInputWaitMilliseconds);
        if (ready == 0) return InputStep::Waiting;
    }
    const bool tail = input.in != nullptr && input.size < blockBytes;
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
        input.blockStart += input.size;
        input.size = input.at = 0;
    }
    input.size += static_cast<std::size_t>(got);
    if (got == 0) input.ended = true;
    return InputStep::Block;
}

void CloseInput(InputBlocks& input) {
    if (input.in != nullptr) ReleaseBlock(input.in);
    input.in = nullptr;
    if (input.handle >= 0) CloseHandle(input.handle);
    input.handle = -1;
}

}  // namespace linechop
