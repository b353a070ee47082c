// console_probe: the Windows console host alone, for the tests that drive
// it in a terminal under Wine.  It shows the probe screen (probe_screen.h),
// then reads keys and writes each one's code and scan code to LOG (one
// "code scan" line a key, in hex), and shows the last on row 24, until it
// reads a q.  A run that a control event ends writes "signal N" and exits
// with 128 + N.  The host is started as the program starts it, with the
// arguments as typed; the log's first line is "typed " and those.
//   console_probe LOG [--wait TICKS] [--line] [--block] [--question TEXT]
//                     [--error TEXT] [WORD...]
//     --wait      sleep that many clock ticks before the first key is read
//                 (keys typed meanwhile are read after)
//     --line      read as the line editor does (Ctrl-C and Ctrl-Break are keys)
//     --block     the cursor as a block (else a thin underline)
//     --question  TEXT written to standard output before every key is read
//     --error     TEXT and a line end written to standard error at the start
//     WORD        ignored: words for the typed command line
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/system_host.h"
#include "windows/probe_screen.h"

namespace {

using namespace linechop;
using namespace linechop::testing;

void Log(std::FILE* log, const char* text) {
    std::fputs(text, log);
    std::fflush(log);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: console_probe LOG [--wait TICKS] [--line] [--block] [--question TEXT] "
                     "[--error TEXT] [WORD...]\n");
        return 2;
    }
    const std::vector<std::string> arguments = ProgramArguments(argc, argv);
    int waitTicks = 0;
    bool line = false;
    std::string question, error;
    CursorView cursor{kProbePromptRow, 6, CursorShape::Underline};
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        const bool valued = i + 1 < arguments.size();
        if (option == "--wait" && valued) waitTicks = std::atoi(arguments[++i].c_str());
        else if (option == "--line") line = true;
        else if (option == "--block") cursor.shape = CursorShape::Block;
        else if (option == "--question" && valued) question = arguments[++i];
        else if (option == "--error" && valued) error = arguments[++i];
    }
    std::FILE* log = std::fopen(argv[1], "wb");
    if (log == nullptr) return 2;
    std::string typed;
    for (const std::string& word : arguments) typed += (typed.empty() ? "" : " ") + word;
    std::string failure;
    auto host = StartSystemHost(failure, typed);
    if (!host) {
        std::fprintf(stderr, "console_probe: %s\n", failure.c_str());
        Log(log, ("failed " + failure + "\n").c_str());
        return 255;
    }
    Log(log, ("typed " + std::string(host->typedCommandLine()) + "\n").c_str());
    if (!error.empty()) host->writeStandardError(error + "\n");
    Screen screen;
    testing::DrawProbeScreen(screen);
    host->present(screen, cursor, PresentReason::End);
    for (int tick = 0; tick < waitTicks && host->pendingSignal() == 0; ++tick) host->sleepUntilNextTick();
    host->setLineEditorReading(line);
    Log(log, "ready\n");
    int status = 0;
    for (;;) {
        if (!question.empty()) host->writeStandardOutput(question + "\r\n");
        host->present(screen, cursor, PresentReason::KeyWait);
        Key key;
        const KeyStatus got = host->readKey(key);
        if (got == KeyStatus::Signal) {
            status = 128 + host->pendingSignal();
            Log(log, ("signal " + std::to_string(host->pendingSignal()) + "\n").c_str());
            break;
        }
        if (got == KeyStatus::NoKeyboard) {
            Log(log, "no keyboard\n");
            status = 62;
            break;
        }
        char text[32];
        std::snprintf(text, sizeof text, "%02X %02X\n", key.code, key.scan);
        Log(log, text);
        testing::PutText(screen, kProbeEchoRow, 1, "                    ", 0x07);
        std::snprintf(text, sizeof text, "key %02X %02X", key.code, key.scan);
        testing::PutText(screen, kProbeEchoRow, 1, text, 0x07);
        if (key.code == 'q') break;
    }
    host->setLineEditorReading(false);
    host->present(screen, cursor, PresentReason::End);
    host.reset();  // the console given back
    Log(log, "end\n");
    std::fclose(log);
    return status;
}
