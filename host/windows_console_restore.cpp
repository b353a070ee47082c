#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "host/windows_console_restore.h"

#include <windows.h>

#include <csignal>
#include <mutex>

namespace linechop {
namespace {

LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

LONG WINAPI RestoreOnCrash(EXCEPTION_POINTERS* exception) {
    RestoreConsoleAsFound();
    return previousFilter != nullptr ? previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

void RestoreOnAbort(int signalNumber) {
    RestoreConsoleAsFound();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

}  // namespace

FoundConsole& ConsoleAsFound() {
    static FoundConsole found;
    return found;
}

void RestoreConsoleAsFound() {
    FoundConsole& found = ConsoleAsFound();
    if (found.input != nullptr) {
        ::SetConsoleMode(found.input, found.inputMode);
        found.input = nullptr;
    }
    if (found.output == nullptr) return;
    HANDLE output = found.output;
    found.output = nullptr;
    if (found.resized) {
        // The window first, so that the buffer may shrink under it.
        const SMALL_RECT window{found.windowLeft, found.windowTop, found.windowRight, found.windowBottom};
        const SMALL_RECT small{0, 0, 0, 0};
        if (!::SetConsoleWindowInfo(output, TRUE, &window)) ::SetConsoleWindowInfo(output, TRUE, &small);
        ::SetConsoleScreenBufferSize(output, COORD{found.bufferColumns, found.bufferRows});
        ::SetConsoleWindowInfo(output, TRUE, &window);
    }
    const CONSOLE_CURSOR_INFO cursor{found.cursorSize, found.cursorVisible ? TRUE : FALSE};
    ::SetConsoleCursorInfo(output, &cursor);
    // The shell goes on at the start of a line: the one after the cursor's
    // where the cursor stands inside a line (a crash, a start given up).
    CONSOLE_SCREEN_BUFFER_INFO info{};
    DWORD written = 0;
    if (::GetConsoleScreenBufferInfo(output, &info) && info.dwCursorPosition.X != 0)
        ::WriteConsoleW(output, L"\r\n", 2, &written, nullptr);
}

void InstallCrashRestore() {
    static std::once_flag once;
    std::call_once(once, [] {
        previousFilter = ::SetUnhandledExceptionFilter(RestoreOnCrash);
        std::signal(SIGABRT, RestoreOnAbort);
    });
}

}  // namespace linechop
