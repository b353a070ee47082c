// Names, lookups and descriptor calls of the program's files on the host.
#include "runtime/host/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/host/cp437.h"
#include "runtime/host/signals.h"

namespace linechop {
namespace {

constexpr std::array<std::string_view, 8> kDeviceNames = {"KYBD:", "SCRN:", "CONS:", "COM1:",
                                                          "COM2:", "LPT1:", "LPT2:", "LPT3:"};

// Characters no component may hold.
bool IsRefusedCharacter(unsigned char c) {
    return c < 32 || c == '"' || std::strchr("+,:;<=>[]|", c) != nullptr;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char FoldLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The working directory as host components; false when it cannot be had.
bool WorkingDirectory(std::vector<std::string>& components) {
    std::string buffer(PATH_MAX, '\0');
    if (::getcwd(buffer.data(), buffer.size()) == nullptr || buffer[0] != '/') return false;
    buffer.resize(std::strlen(buffer.c_str()));
    std::size_t start = 1;
    while (start < buffer.size()) {
        std::size_t end = buffer.find('/', start);
        if (end == std::string::npos) end = buffer.size();
        if (end > start) components.push_back(buffer.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

std::string Join(const std::string& directory, const std::string& entry) {
    std::string path;
    path.reserve(directory.size() + entry.size() + 1);
    if (directory != "/") path.append(directory);
    path.push_back('/');
    path.append(entry);
    return path;
}

FileKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISCHR(mode)) return FileKind::CharacterDevice;
    if (S_ISFIFO(mode)) return FileKind::Fifo;
    return FileKind::Other;
}

// An interrupted call is made again, unless a terminating signal is what
// interrupted it: then the caller hears of it (EINTR) and ends the run, so
// that no wait on a pipe or a slow device outlasts a SIGTERM.
bool RetryAfter(int error) { return error == EINTR && NotedTerminationSignal() == 0; }

void Describe(OpenedFile& file) {
    struct stat st {};
    if (::fstat(file.handle, &st) != 0) return;
    file.kind = KindOf(st.st_mode);
    file.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    file.size = static_cast<std::uint64_t>(st.st_size);
}

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
    for (;;) {
        int handle = ::open(path.c_str(), flags, mode);
        if (handle >= 0 || !RetryAfter(errno)) return handle;
    }
}

bool SetBlocking(int handle, bool blocking) {
    int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0) return false;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(handle, F_SETFL, flags) == 0;
}

std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = FoldLetter(c);
    return folded;
}

// The entry of directory that matches name without regard to case, the
// first in byte order; empty when none does (or the directory cannot be read).
std::string FindCaseVariant(const std::string& directory, const std::string& name) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return {};
    std::string best;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view candidate = entry->d_name;
        if (candidate == "." || candidate == "..") continue;
        if (SameNameIgnoringCase(candidate, name) && (best.empty() || candidate < best)) best = candidate;
    }
    ::closedir(dir);
    return best;
}

bool SameStatus(const DirectoryListing& listing, const struct stat& st) {
    return listing.device == static_cast<std::uint64_t>(st.st_dev) &&
           listing.inode == static_cast<std::uint64_t>(st.st_ino) && listing.changedSeconds == st.st_ctim.tv_sec &&
           listing.changedNanoseconds == st.st_ctim.tv_nsec;
}

void KeepStatus(DirectoryListing& listing, const struct stat& st) {
    listing.device = static_cast<std::uint64_t>(st.st_dev);
    listing.inode = static_cast<std::uint64_t>(st.st_ino);
    listing.changedSeconds = st.st_ctim.tv_sec;
    listing.changedNanoseconds = st.st_ctim.tv_nsec;
}

// Walks the first count components; the ones before the last given must be
// directories, and so must the last when lastIsDirectory.
HostPath Walk(const std::vector<std::string>& components, std::size_t count, bool lastIsDirectory) {
    HostPath result;
    result.path.assign(1, '/');
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& wanted = components[i];
        bool last = i + 1 == count;
        std::string chosen = wanted;
        struct stat st {};
        if (::lstat(Join(result.path, wanted).c_str(), &st) != 0) {
            if (errno != ENOENT) {
                result.presence = Presence::LookupFailed;
                result.systemError = errno;
                return result;
            }
            chosen = FindCaseVariant(result.path, wanted);
            if (chosen.empty()) {
                result.presence = (last && !lastIsDirectory) ? Presence::Missing : Presence::DirectoryMissing;
                result.path = Join(result.path, wanted);
                return result;
            }
        }
        result.path = Join(result.path, chosen);
        if (last && !lastIsDirectory) break;
        if (::stat(result.path.c_str(), &st) != 0) {
            if (errno == EACCES || errno == ELOOP) {
                result.presence = Presence::LookupFailed;
                result.systemError = errno;
            } else {
                result.presence = Presence::DirectoryMissing;
            }
            return result;
        }
        if (!S_ISDIR(st.st_mode)) {
            result.presence = Presence::DirectoryMissing;
            return result;
        }
    }
    result.presence = Presence::Found;
    return result;
}

// The code points of a UTF-8 name; false when it is malformed.
bool CodePoints(std::string_view utf8, std::u32string& out) {
    out.clear();
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c = 0;
        if (!DecodeUtf8(utf8, pos, c)) return false;
        out.push_back(c);
    }
    return true;
}

}  // namespace

DosName ParseDosName(std::string_view name, Wildcards wildcards) {
    DosName result;
    name = name.substr(0, name.find('\0'));
    if (name.empty()) {
        result.problem = NameProblem::Refused;
        return result;
    }
    if (name.size() >= 5) {
        std::string head(name.substr(0, 5));
        for (char& c : head) c = FoldLetter(c);
        for (std::string_view device : kDeviceNames)
            if (head == device) {
                result.problem = NameProblem::Device;
                return result;
            }
    }
    std::string_view rest = name;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (FoldLetter(rest[0]) != 'C') {
            result.problem = NameProblem::NoDrive;
            return result;
        }
        rest.remove_prefix(2);
    }
    if (rest.empty() || !IsSeparator(rest[0])) {
        if (!WorkingDirectory(result.components)) {
            result.problem = NameProblem::NoDrive;
            return result;
        }
    }
    result.namesDirectory = rest.empty();
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        std::string_view part = rest.substr(start, end - start);
        bool last = end >= rest.size();
        start = end + 1;
        if (part.empty()) {
            if (last && !rest.empty()) result.namesDirectory = true;
            continue;
        }
        result.namesDirectory = last && (part == "." || part == "..");
        if (part == ".") continue;
        if (part == "..") {
            if (result.components.empty()) {
                result.problem = NameProblem::Refused;
                return result;
            }
            result.components.pop_back();
            continue;
        }
        for (char c : part) {
            bool wildcard = c == '*' || c == '?';
            if (IsRefusedCharacter(static_cast<unsigned char>(c)) ||
                (wildcard && !(last && wildcards == Wildcards::InLastComponent))) {
                result.problem = NameProblem::Refused;
                return result;
            }
        }
        result.components.push_back(Cp437ToUtf8Name(part));
    }
    std::size_t length = 0;
    for (const std::string& component : result.components) length += component.size() + 1;
    if (length >= PATH_MAX) result.problem = NameProblem::Refused;
    return result;
}

HostPath LocateDosName(const DosName& name) {
    return Walk(name.components, name.components.size(), name.namesDirectory);
}

DirectoryListing::~DirectoryListing() {
    if (handle >= 0) ::close(handle);
}

bool ReadListing(DirectoryListing& listing, const std::string& directory) {
    listing.valid = false;
    listing.byFoldedName.clear();
    if (listing.handle >= 0) ::close(listing.handle);
    listing.handle = OpenRetrying(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing.handle < 0) return false;
    // The status before the read: a change during the read shows as a
    // change at the next look.
    struct stat st {};
    if (::fstat(listing.handle, &st) != 0) return false;
    const int reading = ::openat(listing.handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = reading >= 0 ? ::fdopendir(reading) : nullptr;
    if (dir == nullptr) {
        if (reading >= 0) ::close(reading);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        auto [it, added] = listing.byFoldedName.try_emplace(Folded(entryName), entryName);
        if (!added && entryName < it->second) it->second = entryName;
    }
    ::closedir(dir);
    listing.path = directory;
    KeepStatus(listing, st);
    listing.valid = true;
    return true;
}

bool ListingStillStands(const DirectoryListing& listing) {
    struct stat st {};
    return listing.valid && ::fstat(listing.handle, &st) == 0 && SameStatus(listing, st);
}

void NoteOwnEntry(DirectoryListing& listing, const std::string& entry) {
    if (!listing.valid) return;
    auto [it, added] = listing.byFoldedName.try_emplace(Folded(entry), entry);
    if (!added && entry < it->second) it->second = entry;
    struct stat st {};
    if (::fstat(listing.handle, &st) == 0) KeepStatus(listing, st);
    else listing.valid = false;
}

std::string ListedMatch(const DirectoryListing& listing, const std::string& name) {
    auto it = listing.byFoldedName.find(Folded(name));
    return it == listing.byFoldedName.end() ? std::string() : it->second;
}

HostPath LocateParentDirectory(const DosName& name) {
    std::size_t count = name.components.empty() ? 0 : name.components.size() - 1;
    return Walk(name.components, count, true);
}


bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldLetter(a[i]) != FoldLetter(b[i])) return false;
    return true;
}

bool MatchesPattern(std::string_view name, std::string_view pattern) {
    // Greedy with one step back to the last "*".
    std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || FoldLetter(pattern[p]) == FoldLetter(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool StatPath(const std::string& path, FileKind& kind, FileIdentity& identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    kind = KindOf(st.st_mode);
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

OpenedFile OpenForReading(const std::string& path) {
    OpenedFile file;
    // A FIFO's open would wait for a writer: it is opened without waiting,
    // and StartReadingFifo tells whether one is there.
    file.handle = OpenRetrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.handle < 0) {
        file.systemError = errno;
        return file;
    }
    Describe(file);
    if (file.kind != FileKind::Fifo) SetBlocking(file.handle, true);
    if (file.kind == FileKind::Regular) ::posix_fadvise(file.handle, 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
}

int StartReadingFifo(int handle, std::uint8_t* into, std::size_t size, long& got) {
    got = 0;
    ssize_t n = -1;
    do {
        n = ::read(handle, into, size);
    } while (n < 0 && RetryAfter(errno));
    if (n == 0) return ENXIO;  // no writer has it open
    if (n < 0 && errno != EAGAIN) return errno;
    got = n > 0 ? static_cast<long>(n) : 0;
    return SetBlocking(handle, true) ? 0 : errno;
}

namespace {

// What a name stands for, looked at without opening it.
enum class Entry : std::uint8_t { None, Regular, Link, NoFile, Failed };

Entry LookAtEntry(const std::string& path, struct stat& st, int& error) {
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) return Entry::Regular;
        if (S_ISLNK(st.st_mode)) return Entry::Link;
        error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        return Entry::NoFile;
    }
    error = errno;
    return error == ENOENT ? Entry::None : Entry::Failed;
}

// The kind of what a symbolic link leads to: EISDIR or ENXIO when it is a
// directory, a FIFO, a socket or a device; 0 when it is a regular file or
// leads nowhere.
int LinkTargetRefusal(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
}

}  // namespace

OpenedFile OpenForWriting(const std::string& path) {
    OpenedFile file;
    constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    // The entry may change under us between the look and the open; each open
    // refuses what it did not expect, and the name is looked at again.
    constexpr int kLooks = 4;
    int error = ELOOP;
    for (int look = 0; look < kLooks; ++look) {
        struct stat st {};
        const Entry entry = LookAtEntry(path, st, error);
        if (entry == Entry::NoFile || entry == Entry::Failed) break;
        if (entry == Entry::Link) {
            if ((error = LinkTargetRefusal(path)) != 0) break;
            // The piece takes the link's place; what it leads to is left alone.
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
                error = errno;
                break;
            }
        }
        if (entry != Entry::Regular) {
            // O_EXCL never follows a symbolic link: a link made meanwhile
            // is an entry that exists.
            file.handle = OpenRetrying(path, kFlags | O_CREAT | O_EXCL, 0666);
            if (file.handle >= 0) break;
            error = errno;
            if (error != EEXIST) break;
            error = ELOOP;  // should the name never hold still
            continue;
        }
        // A regular file, opened as it is: never through a link, and without
        // waiting should it have become a FIFO or a device since the look.
        file.handle = OpenRetrying(path, kFlags | O_NOFOLLOW | O_NONBLOCK);
        if (file.handle < 0) {
            error = errno;
            if (error != ELOOP && error != ENOENT && error != ENXIO) break;
            error = ELOOP;
            continue;
        }
        Describe(file);
        if (file.kind == FileKind::Regular && file.identity.device == static_cast<std::uint64_t>(st.st_dev) &&
            file.identity.inode == static_cast<std::uint64_t>(st.st_ino) && SetBlocking(file.handle, true))
            return file;
        ::close(file.handle);
        file.handle = -1;
        error = ELOOP;
    }
    if (file.handle < 0) {
        file = OpenedFile{};
        file.systemError = error;
        return file;
    }
    Describe(file);
    return file;
}

OpenedFile CreateForWriting(const std::string& path) {
    OpenedFile file;
    file.handle = OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (file.handle < 0) {
        file.systemError = errno;
        return file;
    }
    file.kind = FileKind::Regular;
    return file;
}

OpenedFile OpenUnnamedFile(const std::string& directory) {
    OpenedFile file;
    // Read and write: should the name be taken meanwhile, its bytes are copied to that file.
    file.handle = OpenRetrying(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (file.handle < 0) {
        file.systemError = errno;
        return file;
    }
    file.kind = FileKind::Regular;
    return file;
}

int NameUnnamedFile(int handle, const std::string& path) {
    // The descriptor itself is linked where the kernel lets its opener do
    // so (Linux 6.10 on); elsewhere that asks for a privilege users do not
    // have, and the descriptor's entry in /proc is linked instead, a longer
    // way through the path walk.
    static std::atomic<bool> descriptorRefused{false};
    if (!descriptorRefused.load(std::memory_order_relaxed)) {
        for (;;) {
            if (::linkat(handle, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
            if (errno == ENOENT || errno == EPERM || errno == EINVAL) break;
            if (!RetryAfter(errno)) return errno;
        }
        descriptorRefused.store(true, std::memory_order_relaxed);
    }
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", handle);
    for (;;) {
        if (::linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
        if (!RetryAfter(errno)) return errno;
    }
}

bool CanOpenForReading(const std::string& path) {
    // A FIFO is not opened: the open of a probe would let a writer that
    // waits for a reader go ahead, and its first write would then find none.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
        return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
    OpenedFile file;
    file.handle = OpenRetrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.handle < 0) return false;
    Describe(file);
    ::close(file.handle);
    return file.kind != FileKind::Directory;
}

long ReadSome(int handle, std::uint8_t* into, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(handle, into, size);
        if (n >= 0 || !RetryAfter(errno)) return static_cast<long>(n);
    }
}

int WriteEverything(int handle, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(handle, data, size);
        if (n < 0) {
            if (RetryAfter(errno)) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int WriteEverythingGathered(int handle, const BytesAt* parts, int count) {
    if (count > kMostGathered) return EINVAL;
    iovec vectors[kMostGathered];
    int left = 0;
    for (int k = 0; k < count && k < kMostGathered; ++k) {
        if (parts[k].size == 0) continue;
        vectors[left++] = {const_cast<std::uint8_t*>(parts[k].data), parts[k].size};
    }
    iovec* next = vectors;
    while (left > 0) {
        ssize_t n = ::writev(handle, next, left);
        if (n < 0) {
            if (RetryAfter(errno)) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        // A partial write: on from the first byte not taken.
        auto done = static_cast<std::size_t>(n);
        while (left > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    return 0;
}

int CutToEmpty(int handle) {
    for (;;) {
        if (::ftruncate(handle, 0) == 0) return 0;
        if (!RetryAfter(errno)) return errno;
    }
}

void WriteToStream(int handle, std::string_view bytes) {
    constexpr std::size_t kAtOnce = PIPE_BUF;  // what a pipe that polls writable takes without waiting
    while (!bytes.empty()) {
        std::size_t size = bytes.size();
        if (NotedTerminationSignal() != 0) {
            pollfd ready{handle, POLLOUT, 0};
            if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;
            size = std::min(size, kAtOnce);
        }
        ssize_t n = ::write(handle, bytes.data(), size);
        if (n < 0) {
            if (RetryAfter(errno)) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ReserveStandardHandles() {
    for (int handle = 0; handle <= 2; ++handle) {
        if (::fcntl(handle, F_GETFD) >= 0 || errno != EBADF) continue;
        int null = ::open("/dev/null", handle == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != handle) {
            ::dup2(null, handle);
            ::close(null);
        }
    }
}

int CloseHandle(int handle) {
    if (::close(handle) == 0 || errno == EINTR) return 0;
    return errno;
}

int FileErrorNumber(FileAction action, int systemError) {
    switch (systemError) {
        case ENAMETOOLONG: return 64;
        case EMFILE:
        case ENFILE: return 67;
        case EBUSY:
        case ETXTBSY:
        case EAGAIN: return 70;
        default: break;
    }
    switch (action) {
        case FileAction::OpenInput:
            if (systemError == ENOTDIR) return 76;
            if (systemError == EACCES || systemError == EPERM) return 75;
            return 53;
        case FileAction::OpenOutput:
            if (systemError == ENOTDIR || systemError == ENOENT) return 76;
            if (systemError == EACCES || systemError == EPERM || systemError == EROFS || systemError == EISDIR ||
                systemError == ELOOP || systemError == ENXIO)
                return 75;
            return 67;
        case FileAction::Write:
            if (systemError == ENOSPC || systemError == EDQUOT || systemError == EFBIG) return 61;
            return 75;
        case FileAction::Read: return 75;
    }
    return 75;
}

int NameErrorNumber(NameProblem problem) {
    switch (problem) {
        case NameProblem::Refused: return 64;
        case NameProblem::Device:
        case NameProblem::NoDrive: return 68;
        case NameProblem::None: break;
    }
    return 0;
}

std::int16_t StatusCode(int systemError) {
    switch (systemError) {
        case ENOENT: return kStatusFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG: return kStatusPathNotFound;
        case EMFILE:
        case ENFILE: return kStatusTooManyOpen;
        default: return kStatusAccessDenied;
    }
}

std::int16_t StatusCode(NameProblem problem) {
    switch (problem) {
        case NameProblem::Refused: return kStatusPathNotFound;
        case NameProblem::Device: return kStatusAccessDenied;
        case NameProblem::NoDrive: return kStatusInvalidDrive;
        case NameProblem::None: break;
    }
    return 0;
}

int FindDirectoryEntry(const std::string& directory, const std::string& patternComponent, bool directoriesToo,
                       std::size_t maxLength, FoundEntry& found) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return errno;
    std::string pattern = Utf8ToCp437(patternComponent);
    bool wildcards = pattern.find_first_of("*?") != std::string::npos;
    std::u32string points;
    std::string best;
    bool bestExact = false;
    struct stat bestStat {};
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view hostName = entry->d_name;
        if (hostName == "." || hostName == "..") continue;
        // Only names that come back unchanged from code page 437 can be named
        // by the program; a cut name would name another file.
        if (!CodePoints(hostName, points) || points.size() > maxLength) continue;
        std::string cp437 = Utf8ToCp437(hostName);
        if (Cp437ToUtf8Name(cp437) != hostName) continue;
        bool exact = !wildcards && hostName == patternComponent;
        if (wildcards ? !MatchesPattern(cp437, pattern) : !SameNameIgnoringCase(hostName, patternComponent))
            continue;
        if (bestExact || (!best.empty() && !exact && !(hostName < best))) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0) continue;
        bool wanted = S_ISREG(st.st_mode) || (directoriesToo && S_ISDIR(st.st_mode));
        if (!wanted) continue;
        best = hostName;
        bestExact = exact;
        bestStat = st;
    }
    ::closedir(dir);
    if (best.empty()) return ENOENT;
    found.cp437Name = Utf8ToCp437(best);
    found.kind = KindOf(bestStat.st_mode);
    found.readOnly = (bestStat.st_mode & 0222) == 0;
    found.size = static_cast<std::uint64_t>(bestStat.st_size);
    found.modified = static_cast<std::int64_t>(bestStat.st_mtime);
    return 0;
}

int RemoveFile(const std::string& path) {
    // A file that no one may write is read-only, and read-only files are not
    // deleted, whoever asks: the user marked it to keep it.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return EACCES;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace linechop
