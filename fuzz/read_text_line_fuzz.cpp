// ReadTextLine and AtEndOfFile over arbitrary bytes and block boundaries,
// checked against a small model of the line rules as the file layer states
// them: a carriage return ends a line and takes a line feed right after it
// along; a line feed stays in the line, and so does a carriage return that
// directly follows one (a dropped zero byte between them parts them); zero
// bytes are dropped; Ctrl-Z or the physical end ends the input for good; a
// line longer than 32767 characters is error 5.  Asking for the end never
// consumes anything, and reading past it is error 62.
//
// The first byte of an input chooses the block size (1 to 17 bytes, with at
// most 64 blocks of input, or the default) and, from 240 on, puts a line of
// over 40000 bytes made of the rest before it, so that small inputs reach the
// length limit too.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_rig.h"
#include "runtime/text_files.h"

namespace {

struct ModelResult {
    std::vector<std::string> lines;
    bool tooLong = false;
};

// Not instrumented: its coverage tells the fuzzer nothing, and it walks
// every byte of the long lines.
__attribute__((no_sanitize("coverage"))) ModelResult Model(const std::string& data) {
    ModelResult result;
    std::size_t end = data.find('\x1a');
    if (end == std::string::npos) end = data.size();
    std::size_t pos = 0;
    while (pos < end) {
        std::string line;
        bool afterLineFeed = false;
        bool ended = false;
        while (pos < end && !ended) {
            char c = data[pos++];
            if (c == '\r' && !afterLineFeed) {
                if (pos < end && data[pos] == '\n') ++pos;
                ended = true;
            } else if (c == '\0') {
                afterLineFeed = false;
            } else {
                line.push_back(c);
                afterLineFeed = c == '\n';
            }
        }
        if (line.size() > 32767) {
            result.tooLong = true;
            return result;
        }
        result.lines.push_back(line);
    }
    return result;
}

linechop::fuzz::Rig rig;
linechop::fuzz::ScratchDirectory scratch;
const std::string scratchFile = scratch.path + "/INPUT.TXT";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace linechop;
    using fuzz::Require;
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    const std::size_t blockSize = mode < 200 ? mode % 17 + 1 : 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    // Small blocks cost a read each: at most 64 of them an input.
    if (blockSize != 0 && bytes.size() > 64 * blockSize) bytes.resize(64 * blockSize);
    if (mode >= 240 && !bytes.empty()) {
        // One long line first (the rest without its line ends, zero bytes
        // and Ctrl-Z, repeated), then the rest as it is.
        std::string unit;
        for (char c : bytes)
            if (c != '\r' && c != '\n' && c != '\0' && c != '\x1a') unit += c;
        if (unit.empty()) unit = "x";
        std::string longLine;
        while (longLine.size() <= 40000) longLine += unit;
        bytes = longLine + bytes;
    }
    int fd = ::open(scratchFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Require(fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
            "the scratch file is written");
    ::close(fd);

    const ModelResult expected = Model(bytes);
    Machine& m = rig.Fresh();
    SetFileBlockSize(m, blockSize);
    std::vector<std::string> lines;
    int error = fuzz::ErrorOf([&] {
        OpenTextFile(m, scratchFile, 1, FileMode::Input);
        Text line;
        std::size_t asked = 0;
        while (AtEndOfFile(m, 1) == 0) {
            // Asking again changes nothing.
            if (((mode ^ asked++) & 3) == 0) Require(AtEndOfFile(m, 1) == 0, "asking for the end consumes nothing");
            ReadTextLine(m, 1, line);
            lines.push_back(line);
        }
        Require(AtEndOfFile(m, 1) == -1, "the end stays");
    });
    if (expected.tooLong) {
        Require(error == 5 || error == 14, "a line too long for a text is error 5 or 14");
        return 0;
    }
    Require(error == 0, "the input reads without error");
    Require(lines == expected.lines, "the lines are those of the model");

    Text past;
    error = fuzz::ErrorOf([&] { ReadTextLine(m, 1, past); });
    Require(error == 62, "reading past the end is error 62");
    Require(OpenFileCount(m) == 0, "the error closed the file");
    return 0;
}
