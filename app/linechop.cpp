// linechop: cut one text file into numbered pieces of N lines each.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "driver/run_sequence.h"
#include "runtime/host/cp437.h"
#include "runtime/host/host_files.h"
#include "runtime/host/terminal_host.h"

namespace {

// The start-up failure: the report on standard output, why on standard error.
int StartupFailure(const std::string& why) {
    constexpr std::string_view report = "\r\nError during run-time initialization\r\n";
    for (std::string_view left = report; !left.empty();) {
        ssize_t n = ::write(1, left.data(), left.size());
        if (n <= 0) break;
        left.remove_prefix(static_cast<std::size_t>(n));
    }
    std::fprintf(stderr, "linechop: %s\n", why.c_str());
    return 255;
}

}  // namespace

int main(int argc, char** argv) {
    linechop::ReserveStandardHandles();
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    std::string failure;
    auto host = linechop::TerminalHost::Start(failure);
    if (!host) return StartupFailure(failure);
    const int status = linechop::RunLinechop(*host, linechop::Utf8ToCp437(tail));
    host->Finish();
    return status;
}
