// linechop: cut one text file into numbered pieces of N lines each.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "driver/run_sequence.h"
#include "runtime/host/cp437.h"
#include "runtime/host/host_files.h"
#include "runtime/host/terminal_host.h"

int main(int argc, char** argv) {
    linechop::ReserveStandardHandles();
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    std::string failure;
    auto host = linechop::TerminalHost::Start(failure);
    if (!host) {
        const char report[] = "\r\nError during run-time initialization\r\n";
        if (::write(1, report, sizeof report - 1) < 0) {
        }
        std::fprintf(stderr, "linechop: %s\n", failure.c_str());
        return 255;
    }
    int status = linechop::RunLinechop(*host, linechop::Utf8ToCp437(tail));
    host->Finish();
    return status;
}
