// linechop: cut one text file into numbered pieces of N lines each.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run_sequence.h"
#include "host/cp437.h"
#include "host/file_calls.h"
#include "host/system_host.h"
#include "runtime/run_end.h"

namespace {

constexpr const char* kHelp =
    "usage: linechop INPUT[/BASE[/LINES]]\n"
    "       linechop --help | --version\n"
    "\n"
    "Cuts the text file INPUT into pieces of LINES lines each (30 to 9999,\n"
    "default 300) named BASE (1 to 5 characters, default SPLIT), a three-digit\n"
    "number and .OUT: linechop notes.txt/nt/100 writes NT001.OUT, NT002.OUT, ...\n"
    "It runs on an 80 x 25 colour text screen and opens with a splash of about\n"
    "ten seconds; linechop-sim runs the same split without the waits.\n"
    "Directories are typed with \\ (a / separates the fields).  See linechop(1).\n";

// --help or --version as the whole command tail: the text on standard output
// and nothing else, before the terminal is taken over.  A text that cannot be
// written is a failure.
int PrintAndExit(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "linechop: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
}

// The start-up failure: the report on standard output, why on standard error.
int StartupFailure(const std::string& why) {
    linechop::WriteToStream(1, "\r\nError during run-time initialization\r\n");
    std::fprintf(stderr, "linechop: %s\n", why.c_str());
    return linechop::kExitLowLevel;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--help") return PrintAndExit(kHelp);
    if (argc == 2 && std::string_view(argv[1]) == "--version") return PrintAndExit("linechop " LINECHOP_VERSION "\n");
    linechop::ReserveStandardHandles();
    std::string tail;
    const std::vector<std::string> arguments = linechop::ProgramArguments(argc, argv);
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        if (k > 0) tail += ' ';
        tail += arguments[k];
    }
    std::string failure;
    auto host = linechop::StartSystemHost(failure, tail);
    if (!host) return StartupFailure(failure);
    // LINECHOP_WRITERS and LINECHOP_INPUT, as linechop-sim reads them.
    const linechop::PieceWriterOptions pieces = linechop::PieceWriterOptionsFromEnvironment();
    const int status = linechop::RunLinechop(*host, linechop::Utf8ToCp437(tail), pieces);
    host.reset();  // the console given back
    return status;
}
