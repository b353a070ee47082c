// line_probe: the real terminal host with the line editor, for the tests that
// drive a terminal.  It shows a colour sample on row 2 and "Name? " on row 5,
// reads one line with ReadKeyboardLine, writes the line's bytes (code page
// 437) to the file named by its second argument and prints it, then ends.
//   line_probe line FILE    read a line
//   line_probe abort        show the screen, then abort (a crash)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/cp437.h"
#include "host/terminal_host.h"
#include "runtime/console.h"
#include "runtime/line_editor.h"
#include "runtime/machine.h"
#include "runtime/run_end.h"

int main(int argc, char** argv) {
    if (argc < 2 || (std::strcmp(argv[1], "line") == 0 && argc < 3)) {
        std::fprintf(stderr, "usage: line_probe line FILE | line_probe abort\n");
        return 2;
    }
    const std::string mode = argv[1];
    std::string failure;
    auto host = linechop::TerminalHost::Start(failure);
    if (!host) {
        std::fprintf(stderr, "line_probe: %s\n", failure.c_str());
        return 255;
    }
    linechop::Machine m(*host, "");
    int status = 0;
    std::string line;
    bool read = false;
    try {
        linechop::SetColors(m, 14, 1);
        linechop::SetCursor(m, 2, 1);
        linechop::PrintText(m, "colour sample", false);
        linechop::SetColors(m, 7, 0);
        linechop::SetCursor(m, 5, 1);
        linechop::PrintText(m, "Name? ", false);
        if (mode == "abort") {
            linechop::Present(m, linechop::PresentReason::End);
            std::abort();
        }
        line = linechop::ReadKeyboardLine(m, "", true);
        read = true;
        if (std::FILE* out = std::fopen(argv[2], "wb")) {
            std::fwrite(line.data(), 1, line.size(), out);
            std::fclose(out);
        }
        linechop::PrintText(m, "Done.", true);
        linechop::EndProgram(m);
    } catch (const linechop::RunEnded& end) {
        status = end.status;
    }
    host->Finish();
    if (read) std::printf("typed [%s]\r\n", linechop::GlyphsToUtf8(line).c_str());
    return status;
}
