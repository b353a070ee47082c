// The open sequential files of one run, keyed by file number 1 to 255.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace linechop {

enum class FileMode : std::uint8_t { Input, Output };

struct FileRecord {
    FileMode mode = FileMode::Input;
    int handle = -1;                 // the system's descriptor
    bool characterDevice = false;
    bool moreInput = true;           // input: cleared for good at the end of the input
    bool truncationPending = false;  // output: the first block write cuts an existing file
    std::size_t byteCount = 0;       // input: valid bytes in the buffer
    std::size_t position = 0;        // input: next byte; output: bytes held
    int column = 0;                  // output: current column
    std::vector<std::uint8_t> buffer;
    std::string fullName;            // the normalised name, for messages and tests
    std::uint64_t device = 0, inode = 0;  // the file's identity, for "already open"
};

struct FileTable {
    std::map<int, std::unique_ptr<FileRecord>> open;
    std::size_t blockSize = 0;  // 0: the default; tests sweep small sizes
};

}  // namespace linechop
