// The file calls of file_calls.h on Windows: Win32 calls on UTF-16 names,
// handles carried as the ints of the interface (the system's handles are
// 32-bit values on 64-bit Windows too, so they survive the trip), errors
// as the errno values the program's error numbers are mapped from
// (windows_errors.h).  Handles 0, 1 and 2 are the standard handles.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <winternl.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "host/file_calls.h"
#include "host/noted_signal.h"
#include "host/windows_control_events.h"
#include "host/windows_errors.h"
#include "host/windows_paths.h"

namespace linechop {
namespace {

namespace we = windows_error;
static_assert(we::FileNotFound == ERROR_FILE_NOT_FOUND && we::PathNotFound == ERROR_PATH_NOT_FOUND &&
              we::TooManyOpenFiles == ERROR_TOO_MANY_OPEN_FILES && we::AccessDenied == ERROR_ACCESS_DENIED &&
              we::InvalidDrive == ERROR_INVALID_DRIVE && we::WriteProtect == ERROR_WRITE_PROTECT &&
              we::SharingViolation == ERROR_SHARING_VIOLATION && we::LockViolation == ERROR_LOCK_VIOLATION &&
              we::HandleDiskFull == ERROR_HANDLE_DISK_FULL && we::FileExists == ERROR_FILE_EXISTS &&
              we::BrokenPipe == ERROR_BROKEN_PIPE && we::DiskFull == ERROR_DISK_FULL &&
              we::InvalidName == ERROR_INVALID_NAME && we::DirectoryNotEmpty == ERROR_DIR_NOT_EMPTY &&
              we::AlreadyExists == ERROR_ALREADY_EXISTS && we::FilenameTooLong == ERROR_FILENAME_EXCED_RANGE &&
              we::FileTooLarge == ERROR_FILE_TOO_LARGE && we::NoData == ERROR_NO_DATA &&
              we::NotADirectory == ERROR_DIRECTORY && we::OperationAborted == ERROR_OPERATION_ABORTED &&
              we::DeletePending == ERROR_DELETE_PENDING && we::UserMappedFile == ERROR_USER_MAPPED_FILE &&
              we::PrivilegeNotHeld == ERROR_PRIVILEGE_NOT_HELD &&
              we::CannotResolveFilename == ERROR_CANT_RESOLVE_FILENAME);

// Others may read, write, rename and remove a file the program holds open,
// as they may on Unix; a program that holds a file without sharing it
// makes the program's open fail with a sharing violation.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
std::wstring WidePath(const std::string& path) { return Wide(SystemPath(path)); }
std::wstring WideName(const std::string& name) { return Wide(Utf16Of(name)); }
std::wstring WideText(std::string_view text) { return Wide(Utf16Of(text)); }

int LastErrno() { return ErrnoOfWindowsError(::GetLastError()); }

HANDLE ToHandle(int handle) {
    switch (handle) {
        case 0: return ::GetStdHandle(STD_INPUT_HANDLE);
        case 1: return ::GetStdHandle(STD_OUTPUT_HANDLE);
        case 2: return ::GetStdHandle(STD_ERROR_HANDLE);
        default: return ::LongToHandle(handle);
    }
}

int FromHandle(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? -1 : ::HandleToLong(handle); }

// What a disk file's handle tells of it.
struct DiskFacts {
    DWORD attributes = 0;
    std::uint64_t size = 0;
    // The volume's serial number (0: not known) and the file's index on it.
    FileIdentity identity;
};

bool FactsOfDiskFile(HANDLE handle, DiskFacts& facts) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(handle, &information)) {
        facts.attributes = information.dwFileAttributes;
        facts.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
        facts.identity = {information.dwVolumeSerialNumber,
                          (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
        return true;
    }
    // Wine cannot name the volume of a file opened through a directory
    // that was renamed since: the rest is asked for one by one, the volume
    // left unknown.
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    struct {
        LARGE_INTEGER index;
    } internal{};
    IO_STATUS_BLOCK status{};
    constexpr auto kInternalInformation = static_cast<FILE_INFORMATION_CLASS>(6);  // FileInternalInformation
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ||
        ::NtQueryInformationFile(handle, &status, &internal, sizeof internal, kInternalInformation) < 0)
        return false;
    facts.attributes = basic.FileAttributes;
    facts.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    facts.identity = {0, static_cast<std::uint64_t>(internal.index.QuadPart)};
    return true;
}

FileKind KindOfHandle(HANDLE handle, DiskFacts& facts) {
    switch (::GetFileType(handle)) {
        case FILE_TYPE_CHAR: return FileKind::CharacterDevice;
        case FILE_TYPE_PIPE: return FileKind::Fifo;
        case FILE_TYPE_DISK: break;
        default: return FileKind::Other;
    }
    if (!FactsOfDiskFile(handle, facts)) return FileKind::Other;
    return (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory : FileKind::Regular;
}

void Describe(OpenedFile& file) {
    DiskFacts facts;
    file.kind = KindOfHandle(ToHandle(file.handle), facts);
    if (file.kind != FileKind::Regular && file.kind != FileKind::Directory) return;
    file.identity = facts.identity;
    file.size = facts.size;
}

HANDLE Open(const std::string& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return ::CreateFileW(WidePath(path).c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
}

OpenedFile Failed(int error) {
    OpenedFile file;
    file.systemError = error;
    return file;
}

OpenedFile Opened(HANDLE handle) {
    OpenedFile file;
    file.handle = FromHandle(handle);
    Describe(file);
    return file;
}

// A read by the run's own thread that a Ctrl-C may cut short; EINTR then.
bool ReadCutShort(HANDLE handle, void* into, DWORD size, DWORD& got) {
    if (!BeginReadThatSignalsEnd()) {
        ::SetLastError(ERROR_OPERATION_ABORTED);
        return false;
    }
    const BOOL read = ::ReadFile(handle, into, size, &got, nullptr);
    const DWORD error = ::GetLastError();
    EndReadThatSignalsEnd();
    ::SetLastError(error);
    return read != FALSE;
}

// Opens the entry `name` of the directory open as `directory` by the native
// call that takes a name relative to a handle: no walk of the directory's
// path, and the directory the one that was opened.  The handle, or null
// with the errno in `error`.
HANDLE OpenAt(int directory, const std::string& name, ACCESS_MASK access, ULONG disposition, ULONG options,
              int& error) {
    const std::wstring wide = WideName(name);
    UNICODE_STRING entry{};
    entry.Buffer = const_cast<PWSTR>(wide.c_str());
    entry.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    entry.MaximumLength = entry.Length;
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &entry, OBJ_CASE_INSENSITIVE, ToHandle(directory), nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE handle = nullptr;
    const NTSTATUS result =
        ::NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL, kShareAll,
                       disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (result < 0) {
        error = ErrnoOfWindowsError(::RtlNtStatusToDosError(result));
        return nullptr;
    }
    error = 0;
    return handle;
}

// Removes the entry `name` (a file, or a link itself) of the directory open as `directory`: 0 or the errno.
int RemoveAt(int directory, const std::string& name) {
    int error = 0;
    HANDLE handle = OpenAt(directory, name, DELETE, FILE_OPEN, FILE_OPEN_REPARSE_POINT, error);
    if (handle == nullptr) return error;
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    if (!::SetFileInformationByHandle(handle, FileDispositionInfo, &gone, sizeof gone)) error = LastErrno();
    ::CloseHandle(handle);
    return error;
}

}  // namespace

FileKind KindOf(mode_t mode) {
    switch (mode & _S_IFMT) {
        case _S_IFREG: return FileKind::Regular;
        case _S_IFDIR: return FileKind::Directory;
        case _S_IFCHR: return FileKind::CharacterDevice;
        case _S_IFIFO: return FileKind::Fifo;
        default: return FileKind::Other;
    }
}

bool StatPath(const std::string& path, FileKind& kind, FileIdentity& identity) {
    // A directory opens for its attributes with backup semantics.
    HANDLE handle = Open(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return false;
    OpenedFile file = Opened(handle);
    ::CloseHandle(handle);
    kind = file.kind;
    identity = file.identity;
    return true;
}

OpenedFile OpenForReading(const std::string& path) {
    HANDLE handle = Open(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
    if (handle != INVALID_HANDLE_VALUE) return Opened(handle);
    const int error = LastErrno();
    // A directory opens only with backup semantics: opened so, it is
    // described as one, and the caller refuses it as on Unix.
    if (error == EACCES) {
        const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            handle = Open(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
            if (handle != INVALID_HANDLE_VALUE) return Opened(handle);
        }
    }
    return Failed(error);
}

int OpenDirectory(const std::string& path) {
    HANDLE handle = Open(path, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = LastErrno();
        return -1;
    }
    DiskFacts facts;
    if (KindOfHandle(handle, facts) != FileKind::Directory) {
        ::CloseHandle(handle);
        errno = ENOTDIR;
        return -1;
    }
    return FromHandle(handle);
}

OpenedFile OpenForWriting(const std::string& path) {
    const std::wstring wide = WidePath(path);
    // The entry may change between the look and the open; each open refuses
    // what it did not expect, and the name is looked at again.
    constexpr int kLooks = 4;
    for (int look = 0; look < kLooks; ++look) {
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const int error = LastErrno();
            if (error != ENOENT) return Failed(error);
            HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle != INVALID_HANDLE_VALUE) return Opened(handle);
            if (LastErrno() != EEXIST) return Failed(LastErrno());
            continue;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Failed(EISDIR);
        // A read-only file is one the user marked to keep: refused whoever
        // asks, as the system refuses it to all but a few.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return Failed(EACCES);
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            // A symbolic link: the piece takes its place, and what it leads
            // to is left alone.  (One that leads to a directory is refused
            // above: it carries the directory attribute.)
            if (!::DeleteFileW(wide.c_str()) && LastErrno() != ENOENT) return Failed(LastErrno());
            continue;
        }
        // A file as it is, never cut here.
        HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (LastErrno() == ENOENT) continue;
            return Failed(LastErrno());
        }
        OpenedFile file = Opened(handle);
        if (file.kind == FileKind::Regular) return file;
        ::CloseHandle(handle);
        return Failed(ENXIO);  // a device (NUL, CON) or a pipe by that name
    }
    return Failed(ELOOP);
}

OpenedFile CreateForWriting(int directory, const std::string& name) {
    int error = 0;
    HANDLE handle = OpenAt(directory, name, GENERIC_WRITE, FILE_CREATE, FILE_NON_DIRECTORY_FILE, error);
    if (handle == nullptr) return Failed(error);
    OpenedFile file;
    file.handle = FromHandle(handle);
    file.kind = FileKind::Regular;
    return file;
}

bool StatPathAt(int directory, const std::string& name, FileKind& kind, FileIdentity& identity) {
    int error = 0;
    HANDLE handle = OpenAt(directory, name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, error);
    if (handle == nullptr) {
        errno = error;
        return false;
    }
    OpenedFile file = Opened(handle);
    ::CloseHandle(handle);
    kind = file.kind;
    identity = file.identity;
    return true;
}

OpenedFile OpenForWritingAt(int directory, const std::string& name) {
    // As OpenForWriting, every look and open made through the directory's
    // handle; what was opened must be the entry looked at.
    constexpr int kLooks = 4;
    for (int look = 0; look < kLooks; ++look) {
        int error = 0;
        HANDLE entry = OpenAt(directory, name, FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_OPEN_REPARSE_POINT, error);
        if (entry == nullptr) {
            if (error != ENOENT) return Failed(error);
            OpenedFile made = CreateForWriting(directory, name);
            if (made.handle >= 0 || made.systemError != EEXIST) return made;
            continue;
        }
        DiskFacts seen;
        const bool disk = ::GetFileType(entry) == FILE_TYPE_DISK && FactsOfDiskFile(entry, seen);
        ::CloseHandle(entry);
        if (!disk) return Failed(ENXIO);
        if ((seen.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Failed(EISDIR);
        if ((seen.attributes & FILE_ATTRIBUTE_READONLY) != 0) return Failed(EACCES);
        if ((seen.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            // A symbolic link: the piece takes its place, what it leads to is left alone.
            if (const int removed = RemoveAt(directory, name); removed != 0 && removed != ENOENT)
                return Failed(removed);
            continue;
        }
        HANDLE handle =
            OpenAt(directory, name, GENERIC_WRITE, FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, error);
        if (handle == nullptr) {
            if (error == ENOENT) continue;
            return Failed(error);
        }
        OpenedFile file = Opened(handle);
        if (file.kind == FileKind::Regular && file.identity == seen.identity) return file;
        ::CloseHandle(handle);  // changed since the look: looked at again
    }
    return Failed(ELOOP);
}

// Windows has no file without a name that gets one later: the pieces are
// written synchronously, each under its own name.
OpenedFile OpenUnnamedFile(const std::string&) { return Failed(EOPNOTSUPP); }
OpenedFile OpenUnnamedFileIn(int) { return Failed(EOPNOTSUPP); }
int NameUnnamedFile(int, const std::string&) { return EOPNOTSUPP; }
int NameUnnamedFile(int, int, const std::string&) { return EOPNOTSUPP; }
int NameUnnamedFile(int, int, const std::string&, bool&) { return EOPNOTSUPP; }

int StartReadingFifo(int handle, std::uint8_t* into, std::size_t size, long& got) {
    // A pipe opened by name has its writer already; WaitForInput said that
    // bytes, or the end, are there: the first of them are read now.
    got = ReadSome(handle, into, size);
    if (got >= 0) return 0;
    got = 0;
    return errno;
}

bool CanOpenForReading(const std::string& path) {
    OpenedFile file = OpenForReading(path);
    if (file.handle < 0) return false;
    ::CloseHandle(ToHandle(file.handle));
    return file.kind != FileKind::Directory;
}

long ReadSome(int handle, std::uint8_t* into, std::size_t size) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (ReadCutShort(ToHandle(handle), into, want, got)) return static_cast<long>(got);
    const DWORD error = ::GetLastError();
    // A pipe whose writer has gone, and a file's end: the end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    errno = ErrnoOfWindowsError(error);
    return -1;
}

long ReadAt(int handle, std::uint8_t* into, std::size_t size, std::uint64_t offset) {
    // A synchronous handle's read at an offset leaves the file's position
    // after the bytes read (pread leaves it alone): the engine reads so only
    // a file it no longer writes through that position.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (::ReadFile(ToHandle(handle), into, want, &got, &at)) return static_cast<long>(got);
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    errno = ErrnoOfWindowsError(error);
    return -1;
}

int WaitForInput(int handle, int milliseconds) {
    HANDLE h = ToHandle(handle);
    switch (::GetFileType(h)) {
        case FILE_TYPE_PIPE: break;
        case FILE_TYPE_CHAR: {
            // A console's input is an object that is signalled while it holds events.
            DWORD mode = 0;
            if (!::GetConsoleMode(h, &mode)) return 1;
            HANDLE both[2] = {h, static_cast<HANDLE>(ControlWakeEvent())};
            const DWORD woken = ::WaitForMultipleObjects(both[1] != nullptr ? 2 : 1, both, FALSE,
                                                         static_cast<DWORD>(std::max(milliseconds, 0)));
            return woken == WAIT_OBJECT_0 ? 1 : 0;
        }
        default: return 1;  // a file always has its bytes, or its end, to read
    }
    // A pipe signals nothing when bytes come: it is looked at, and between
    // looks the wait sleeps on the control event, which a Ctrl-C sets.
    constexpr DWORD kLookEveryMilliseconds = 5;
    const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(std::max(milliseconds, 0));
    for (;;) {
        DWORD ready = 0;
        if (!::PeekNamedPipe(h, nullptr, 0, nullptr, &ready, nullptr)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_BROKEN_PIPE) return 1;  // the writer went: the end is there to read
            errno = ErrnoOfWindowsError(error);
            return -1;
        }
        if (ready > 0) return 1;
        if (NotedTerminationSignal() != 0) return 0;
        const ULONGLONG now = ::GetTickCount64();
        if (now >= end) return 0;
        const DWORD rest = static_cast<DWORD>(std::min<ULONGLONG>(end - now, kLookEveryMilliseconds));
        if (HANDLE wake = static_cast<HANDLE>(ControlWakeEvent())) ::WaitForSingleObject(wake, rest);
        else ::Sleep(rest);
    }
}

int DuplicateHandle(int handle) {
    HANDLE process = ::GetCurrentProcess();
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(process, ToHandle(handle), process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        errno = LastErrno();
        return -1;
    }
    return FromHandle(copy);
}

bool DescribeHandle(int handle, FileKind& kind, FileIdentity& identity, std::uint64_t& size) {
    HANDLE h = ToHandle(handle);
    if (::GetFileType(h) == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
        errno = LastErrno();
        return false;
    }
    OpenedFile file;
    file.handle = handle;
    Describe(file);
    if (file.kind == FileKind::Other && ::GetFileType(h) == FILE_TYPE_DISK) {
        errno = LastErrno();
        return false;
    }
    kind = file.kind;
    identity = file.identity;
    size = file.size;
    return true;
}

// A RAM disk is a driver's volume like any other: nothing tells it apart.
bool OnMemoryFileSystem(int) { return false; }

void RoomOnFileSystem(int handle, std::uint64_t& bytes, std::uint64_t& files) {
    // The volume has no count of files that it would run out of before its bytes.
    bytes = files = UINT64_MAX;
    FILE_FS_FULL_SIZE_INFORMATION room{};
    IO_STATUS_BLOCK status{};
    if (::NtQueryVolumeInformationFile(ToHandle(handle), &status, &room, sizeof room, FileFsFullSizeInformation) < 0)
        return;
    bytes = static_cast<std::uint64_t>(room.CallerAvailableAllocationUnits.QuadPart) * room.SectorsPerAllocationUnit *
            room.BytesPerSector;
}

int WriteEverything(int handle, const std::uint8_t* data, std::size_t size) {
    HANDLE h = ToHandle(handle);
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!::WriteFile(h, data, chunk, &written, nullptr)) return LastErrno();
        if (written == 0) return ENOSPC;
        data += written;
        size -= written;
    }
    return 0;
}

int WriteEverythingGathered(int handle, const BytesAt* parts, int count) {
    if (count > kMostGathered) return EINVAL;
    for (int k = 0; k < count; ++k)
        if (int error = WriteEverything(handle, parts[k].data, parts[k].size)) return error;
    return 0;
}

int CutToEmpty(int handle) { return CutToSize(handle, 0); }

// The room of files let go of is counted at once here.
void GiveRoomBack(int) {}

int ReadFrom(int handle, std::uint64_t offset) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(ToHandle(handle), at, nullptr, FILE_BEGIN) ? 0 : LastErrno();
}

int CutToSize(int handle, std::uint64_t size) {
    HANDLE h = ToHandle(handle);
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)) return LastErrno();
    return 0;
}

void WriteToStream(int handle, std::string_view bytes) {
    HANDLE h = ToHandle(handle);
    DWORD mode = 0;
    if (::GetConsoleMode(h, &mode)) {
        // The console takes characters, not bytes in a code page.
        const std::wstring text = WideText(bytes);
        for (std::size_t done = 0; done < text.size();) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 4096));
            if (!::WriteConsoleW(h, text.data() + done, chunk, &written, nullptr) || written == 0) return;
            done += written;
        }
        return;
    }
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

void ReserveStandardHandles() {
    constexpr DWORD kStandard[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int k = 0; k < 3; ++k) {
        HANDLE h = ::GetStdHandle(kStandard[k]);
        if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
        HANDLE null =
            ::CreateFileW(L"NUL", k == 0 ? GENERIC_READ : GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
        if (null != INVALID_HANDLE_VALUE) ::SetStdHandle(kStandard[k], null);
    }
}

int CloseHandle(int handle) {
    if (handle >= 0 && handle <= 2) return 0;  // the standard handles stay
    return ::CloseHandle(ToHandle(handle)) ? 0 : LastErrno();
}

}  // namespace linechop
