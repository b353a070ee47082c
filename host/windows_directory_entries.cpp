// A directory's entries on Windows, from FindFirstFileExW, which gives each
// entry's attributes, size and time with its name; and the removal of a
// file by DeleteFileW.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cerrno>

#include "host/directory_entries.h"
#include "host/windows_errors.h"
#include "host/windows_paths.h"

namespace linechop {
namespace {

std::wstring Wide(const std::string& path) {
    const std::u16string system = SystemPath(path);
    return std::wstring(system.begin(), system.end());
}

// A FILETIME (100 ns since 1601) as seconds since 1970.
std::int64_t SecondsSinceEpoch(const FILETIME& time) {
    constexpr std::int64_t kEpochIn1601Units = 116'444'736'000'000'000LL;
    const std::uint64_t units = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (static_cast<std::int64_t>(units) - kEpochIn1601Units) / 10'000'000;
}

}  // namespace

int VisitDirectoryEntries(const std::string& directory, const std::function<bool(std::string_view)>& wanted,
                          const std::function<void(std::string_view, const FoundEntry&)>& take) {
    std::string pattern = directory;
    if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/')) pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAW data{};
    HANDLE search = ::FindFirstFileExW(Wide(pattern).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // An empty directory has no entries at all on some file systems (a drive's root).
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? 0 : ErrnoOfWindowsError(error);
    }
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::string hostName = Utf8Of(std::u16string(name.begin(), name.end()));
        if (!wanted(hostName)) continue;
        FoundEntry facts;
        facts.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory : FileKind::Regular;
        facts.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
        facts.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        facts.modified = SecondsSinceEpoch(data.ftLastWriteTime);
        take(hostName, facts);
    } while (::FindNextFileW(search, &data));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    return error == ERROR_NO_MORE_FILES ? 0 : ErrnoOfWindowsError(error);
}

int RemoveFile(const std::string& path) {
    // A read-only file is one the user marked to keep: refused whoever asks
    // (the system lets some remove it anyway).
    const std::wstring wide = Wide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ErrnoOfWindowsError(::GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
    return ::DeleteFileW(wide.c_str()) ? 0 : ErrnoOfWindowsError(::GetLastError());
}

}  // namespace linechop
