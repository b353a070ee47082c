// hold_file: a file held open without sharing, as another program on
// Windows can hold one, for the tests that run linechop-sim.exe against it
// under Wine.
//   hold_file NAME MARK
// opens NAME (it must exist) for reading and writing, shared with nobody,
// makes MARK.held once it holds it, and lets it go when MARK.release
// appears (or after a minute): then it exits with 0.  1 when it could not
// open NAME.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hold_file NAME MARK\n");
        return 2;
    }
    const std::string name = argv[1], mark = argv[2];
    HANDLE held = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_file: cannot open %s: error %lu\n", name.c_str(), ::GetLastError());
        return 1;
    }
    HANDLE heldMark = ::CreateFileA((mark + ".held").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (heldMark != INVALID_HANDLE_VALUE) ::CloseHandle(heldMark);
    for (int look = 0; look < 3000; ++look) {
        if (::GetFileAttributesA((mark + ".release").c_str()) != INVALID_FILE_ATTRIBUTES) break;
        ::Sleep(20);
    }
    ::CloseHandle(held);
    return 0;
}
