// The stream files on Windows: Win32 handles carried as the ints of the
// file calls, as windows_files.cpp carries them.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "host/stream_files.h"
#include "host/windows_errors.h"
#include "host/windows_paths.h"

namespace linechop {
namespace {

int Open(const std::string& path, DWORD access, DWORD disposition, int& error) {
    const std::u16string name = SystemPath(path);
    const std::wstring wide(name.begin(), name.end());
    HANDLE handle = ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = ErrnoOfWindowsError(::GetLastError());
        return -1;
    }
    error = 0;
    return ::HandleToLong(handle);
}

}  // namespace

int OpenStreamForReading(const std::string& path, int& error) { return Open(path, GENERIC_READ, OPEN_EXISTING, error); }

int OpenStreamForWriting(const std::string& path, int& error) {
    return Open(path, GENERIC_WRITE, CREATE_ALWAYS, error);
}

}  // namespace linechop
