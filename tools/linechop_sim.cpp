// linechop-sim: one whole run on the simulated host, in the current directory;
// prints the final screen (and, with --waits, the screen at every wait).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "driver/run_sequence.h"
#include "runtime/host/cp437.h"
#include "runtime/host/host_files.h"
#include "runtime/host/screen_dump.h"
#include "runtime/host/signals.h"
#include "runtime/host/sim_host.h"
#include "runtime/console.h"
#include "runtime/machine.h"
#include "runtime/sim_transcript.h"

namespace {

constexpr const char* kUsage =
    "usage: linechop-sim [--keys KEYS] [--stdin FILE] [--stdout FILE] [--time HH:MM:SS.hh]\n"
    "                    [--attrs] [--waits] [--svg FILE] [--] [TAIL...]\n";

bool ParseTime(const std::string& text, linechop::TimeOfDay& time) {
    int h = 0, m = 0, s = 0, hs = 0;
    char tail = 0;
    int fields = std::sscanf(text.c_str(), "%d:%d:%d.%d%c", &h, &m, &s, &hs, &tail);
    if (fields < 3 || fields > 4) return false;
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || hs < 0 || hs > 99) return false;
    time = {h, m, s, hs};
    return true;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "linechop-sim: %s\n%s", message.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    linechop::ReserveStandardHandles();
    linechop::SimOptions options;
    bool attrs = false;
    std::string svgPath;
    std::vector<std::string> tail;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        if (arg == "--") {
            for (++i; i < argc; ++i) tail.emplace_back(argv[i]);
            break;
        } else if (arg == "--keys") {
            const char* keys = value("--keys");
            if (!keys) return Fail("--keys needs a value");
            std::string error;
            if (!linechop::ParseKeyScript(keys, options.keys, error)) return Fail(error);
        } else if (arg == "--stdin") {
            const char* path = value("--stdin");
            if (!path) return Fail("--stdin needs a file");
            options.standardInputFd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (options.standardInputFd < 0) return Fail(std::string("cannot open ") + path + ": " + std::strerror(errno));
        } else if (arg == "--stdout") {
            const char* path = value("--stdout");
            if (!path) return Fail("--stdout needs a file");
            options.standardOutputRedirected = true;
            options.standardOutputFd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (options.standardOutputFd < 0) return Fail(std::string("cannot open ") + path + ": " + std::strerror(errno));
        } else if (arg == "--time") {
            const char* text = value("--time");
            if (!text || !ParseTime(text, options.startTime)) return Fail("--time takes HH:MM:SS.hh");
        } else if (arg == "--attrs") {
            attrs = true;
        } else if (arg == "--waits") {
            options.recordWaits = true;
        } else if (arg == "--svg") {
            const char* path = value("--svg");
            if (!path) return Fail("--svg needs a file");
            svgPath = path;
        } else if (arg.rfind("--", 0) == 0) {
            return Fail("unknown option " + arg);
        } else {
            for (; i < argc; ++i) tail.emplace_back(argv[i]);
            break;
        }
    }
    std::string joined;
    for (std::size_t k = 0; k < tail.size(); ++k) {
        if (k) joined += ' ';
        joined += tail[k];
    }

    options.watchSignals = true;
    linechop::InstallTerminationHandlers();
    linechop::SimHost host(options);
    auto machine = std::make_unique<linechop::Machine>(host, linechop::Utf8ToCp437(joined));
    int status = linechop::RunLinechop(*machine);

    std::string out = linechop::SimTranscript(host, *machine, status, attrs);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);

    if (!svgPath.empty()) {
        std::ofstream svg(svgPath, std::ios::binary);
        svg << linechop::ScreenSvg(machine->screen, linechop::CurrentCursor(*machine));
        if (!svg) {
            std::fprintf(stderr, "linechop-sim: cannot write %s\n", svgPath.c_str());
        }
    }
    return status;
}
