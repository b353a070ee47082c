// ReadTextLine over arbitrary bytes and block boundaries, checked against a
// small model of the line rules: a carriage return ends a line and takes a
// line feed after it along; a line feed stays in the line, and so does a
// carriage return right after line feeds; zero bytes are dropped; Ctrl-Z or
// the physical end ends the input; a line longer than 32767 is error 5.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/host/sim_host.h"
#include "runtime/run_end.h"
#include "runtime/text_files.h"

namespace {

struct ModelResult {
    std::vector<std::string> lines;
    bool tooLong = false;
};

ModelResult Model(const std::uint8_t* data, std::size_t size) {
    ModelResult result;
    std::size_t end = 0;
    while (end < size && data[end] != 26) ++end;
    std::size_t pos = 0;
    while (pos < end) {
        std::string line;
        bool afterLineFeed = false;
        bool ended = false;
        while (pos < end && !ended) {
            std::uint8_t c = data[pos++];
            if (c == 13 && !afterLineFeed) {
                if (pos < end && data[pos] == 10) ++pos;
                ended = true;
            } else if (c == 0) {
                // dropped
            } else {
                line.push_back(static_cast<char>(c));
                afterLineFeed = c == 10;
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

std::string ScratchFile() {
    char pattern[] = "/tmp/linechop-fuzz.XXXXXX";
    static std::string dir = mkdtemp(pattern);
    return dir + "/INPUT.TXT";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace linechop;
    if (size < 1) return 0;
    std::size_t blockSize = data[0] < 200 ? data[0] % 17 + 1 : 0;  // small blocks, or the default
    ++data;
    --size;
    std::string path = ScratchFile();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    ::close(fd);

    ModelResult expected = Model(data, size);
    SimOptions options;
    options.standardOutputRedirected = true;
    SimHost host(options);
    Machine m(host, "");
    m.files.blockSize = blockSize;
    std::vector<std::string> lines;
    int status = 0;
    try {
        OpenTextFile(m, path, 1, FileMode::Input);
        Text line;
        while (AtEndOfFile(m, 1) == 0) {
            ReadTextLine(m, 1, line);
            lines.push_back(line);
        }
        CloseAllFiles(m);
    } catch (const RunEnded& end) {
        status = end.status;
    }
    if (expected.tooLong) {
        if (status != 5 && status != 14) std::abort();
        return 0;
    }
    if (status != 0 || lines != expected.lines) std::abort();
    return 0;
}
