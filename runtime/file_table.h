// The open sequential files of one run, keyed by file number 1 to 255.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "runtime/host/host_files.h"

namespace linechop {

enum class FileMode : std::uint8_t { Input, Output };

// A block buffer from aligned_alloc.
struct FreeBlock {
    void operator()(std::uint8_t* block) const noexcept { std::free(block); }
};

struct FileRecord {
    FileRecord() = default;
    FileRecord(const FileRecord&) = delete;
    FileRecord& operator=(const FileRecord&) = delete;
    ~FileRecord();  // a descriptor still held is let go (nothing is written)

    FileMode mode = FileMode::Input;
    int handle = -1;                 // the system's descriptor
    bool characterDevice = false;    // output goes out at every line end
    bool moreInput = true;           // input: cleared for good at the end of the input
    bool truncationPending = false;  // output: the first block write cuts an existing file
    std::size_t bufferSize = 0;      // bytes of the block in use
    std::size_t byteCount = 0;       // input: valid bytes in the buffer
    std::size_t position = 0;        // input: next byte; output: bytes held
    int column = 0;                  // output: current column
    std::unique_ptr<std::uint8_t, FreeBlock> buffer;  // page-aligned
    std::size_t allocated = 0;       // bytes of the buffer
    std::string fullName;            // the host path, for messages and tests
    std::uint64_t device = 0, inode = 0;  // the file's identity, for "already open"
    bool identityKnown = true;       // false: asked for the first time it is needed
    int lane = -1;                   // output: the write-behind lane of its blocks; -1: written in turn
    bool readingAhead = false;       // input: its next block is being read by the read-ahead thread
};

using Block = std::unique_ptr<std::uint8_t, FreeBlock>;

// Where the last output file was opened: the program's name up to its last
// component, and the host directory it led to.
struct RecentDirectory {
    bool valid = false;
    std::string prefix;
    std::string hostPath;
};

// The output blocks being written behind the program (runtime/text_files.cpp),
// and the input's next block read ahead of it (runtime/read_ahead.h).
struct BackgroundWrites;
class ReadAhead;

struct FileTable {
    FileTable();
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;
    ~FileTable();  // waits for the blocks still being written, then closes what is open

    std::map<int, std::unique_ptr<FileRecord>> open;
    std::size_t blockSize = 0;  // 0: the default; tests sweep small sizes
    // Threads that write the blocks of new pieces and make their files while
    // the program reads on: -1 as many as the machine has processors to spare
    // (up to 5), 0 none (and then no thread reads ahead either).
    int writers = -1;
    DirectoryListing listing;   // the directory of the last name opened
    // The block of the file closed last, for the next file opened: piece
    // after piece then writes from memory already in place.
    Block spareBlock;
    std::size_t spareBlockSize = 0;
    RecentDirectory recentDirectory;
    // Last, so that they go first: their threads may still be using
    // descriptors of the records in open.
    std::unique_ptr<ReadAhead> readAhead;
    std::unique_ptr<BackgroundWrites> background;
};

}  // namespace linechop
