// The open sequential files of one run, keyed by file number 1 to 255: the
// file layer's own (runtime/text_files.cpp); the layers above see none of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "host/aligned_memory.h"
#include "runtime/text_files.h"

namespace linechop {

// A block buffer from TakeAlignedMemory.
struct FreeBuffer {
    void operator()(std::uint8_t* buffer) const noexcept { GiveAlignedMemoryBack(buffer); }
};
using Buffer = std::unique_ptr<std::uint8_t, FreeBuffer>;

struct FileRecord {
    FileRecord() = default;
    FileRecord(const FileRecord&) = delete;
    FileRecord& operator=(const FileRecord&) = delete;
    ~FileRecord();  // a descriptor still held is let go (nothing is written)

    FileMode mode = FileMode::Input;
    int handle = -1;                      // the system's descriptor
    bool characterDevice = false;         // output goes out at every line end
    bool moreInput = true;                // input: cleared for good at the end of the input
    bool truncationPending = false;       // output: the first block write cuts an existing file
    std::size_t bufferSize = 0;           // bytes of the block in use
    std::size_t byteCount = 0;            // input: valid bytes in the buffer
    std::size_t position = 0;             // input: next byte; output: bytes held
    Buffer buffer;                        // page-aligned
    std::size_t allocated = 0;            // bytes of the buffer
    std::string fullName;                 // the host path, for messages and tests
    std::uint64_t device = 0, inode = 0;  // the file's identity, for "already open"
};

struct FileTable {
    std::map<int, std::unique_ptr<FileRecord>> open;
    std::size_t blockSize = 0;  // 0: the default; tests sweep small sizes
    // The block of the file closed last, for the next file opened.
    Buffer spareBlock;
    std::size_t spareBlockSize = 0;
};

}  // namespace linechop
