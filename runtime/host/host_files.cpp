// Names, lookups and descriptor calls of the program's files on the host.
#include "runtime/host/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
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

constexpr std::uint32_t kWatchedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Takes every change reported since the last look; false when one of them is
// not a creation the listing was told of.
bool UnchangedSinceRead(DirectoryListing& listing) {
    alignas(inotify_event) char events[4096];
    // A read that left room for the longest event took every event there was.
    constexpr ssize_t kDrained = sizeof events - (sizeof(inotify_event) + NAME_MAX + 1);
    bool unchanged = true;
    for (bool drained = false; !drained;) {
        ssize_t n = ::read(listing.watch, events, sizeof events);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) unchanged = false;
            return unchanged;
        }
        drained = n <= kDrained;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
            auto own = std::find(listing.ownCreations.begin(), listing.ownCreations.end(), name);
            if ((event->mask & IN_CREATE) != 0 && own != listing.ownCreations.end()) {
                listing.ownCreations.erase(own);
            } else {
                unchanged = false;
            }
        }
    }
    return unchanged;
}

// Reads the directory into the listing, the watch set first so that a
// change made during the read shows next time.  False without a watch.
bool ReadListing(DirectoryListing& listing, const std::string& directory) {
    listing.valid = false;
    listing.byFoldedName.clear();
    listing.ownCreations.clear();
    if (listing.watch >= 0) ::close(listing.watch);
    listing.watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (listing.watch < 0) return false;
    DIR* dir = nullptr;
    if (::inotify_add_watch(listing.watch, directory.c_str(), kWatchedChanges) < 0 ||
        (dir = ::opendir(directory.c_str())) == nullptr) {
        ::close(listing.watch);
        listing.watch = -1;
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
    listing.valid = true;
    return true;
}

// FindCaseVariant through the listing, read anew when the directory changed.
std::string FindListedCaseVariant(DirectoryListing& listing, const std::string& directory,
                                  const std::string& name) {
    bool current = listing.valid && listing.path == directory && UnchangedSinceRead(listing);
    if (!current && !ReadListing(listing, directory)) return FindCaseVariant(directory, name);
    auto it = listing.byFoldedName.find(Folded(name));
    return it == listing.byFoldedName.end() ? std::string() : it->second;
}

// Walks the first count components; the ones before the last given must be
// directories, and so must the last when lastIsDirectory.
HostPath Walk(const std::vector<std::string>& components, std::size_t count, bool lastIsDirectory,
             DirectoryListing* listing = nullptr) {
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
            chosen = (listing != nullptr && last) ? FindListedCaseVariant(*listing, result.path, wanted)
                                                  : FindCaseVariant(result.path, wanted);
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

HostPath LocateDosName(const DosName& name, DirectoryListing* listing) {
    return Walk(name.components, name.components.size(), name.namesDirectory, listing);
}

namespace {

// The entry a host path names in the listed directory; empty when the path
// lies in another directory (or no directory is listed).
std::string ListedEntry(const DirectoryListing& listing, const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    const std::string directory = slash == 0 ? std::string(1, '/') : path.substr(0, slash);
    if (!listing.valid || listing.path != directory) return std::string();
    return path.substr(slash + 1);
}

// Whether the listing stands for the directory now; changes from outside
// since it was read make it go (the next lookup reads the directory).
bool ListingStandsFor(DirectoryListing& listing, const std::string& directory) {
    if (!listing.valid || listing.path != directory) return false;
    if (!UnchangedSinceRead(listing)) {
        listing.valid = false;
        return false;
    }
    return true;
}

}  // namespace

void NoteCreated(DirectoryListing& listing, const std::string& path) {
    const std::string entry = ListedEntry(listing, path);
    if (entry.empty()) return;
    auto [it, added] = listing.byFoldedName.try_emplace(Folded(entry), entry);
    if (!added && entry < it->second) it->second = entry;
    listing.ownCreations.push_back(entry);
}

void NoteNotCreated(DirectoryListing& listing, const std::string& path) {
    const std::string entry = ListedEntry(listing, path);
    if (entry.empty()) return;
    auto it = listing.byFoldedName.find(Folded(entry));
    if (it != listing.byFoldedName.end() && it->second == entry) listing.byFoldedName.erase(it);
    auto own = std::find(listing.ownCreations.begin(), listing.ownCreations.end(), entry);
    if (own != listing.ownCreations.end()) listing.ownCreations.erase(own);
}

bool ListingShowsOnlyOwn(DirectoryListing& listing, const std::string& path) {
    const std::string entry = ListedEntry(listing, path);
    if (entry.empty() || !ListingStandsFor(listing, listing.path)) return false;
    auto it = listing.byFoldedName.find(Folded(entry));
    return it != listing.byFoldedName.end() && it->second == entry;
}

bool ListingHasNoMatch(DirectoryListing& listing, const std::string& directory, const std::string& name) {
    return ListingStandsFor(listing, directory) && listing.byFoldedName.count(Folded(name)) == 0;
}

bool ListingHadNoMatch(const DirectoryListing& listing, const std::string& directory, const std::string& name) {
    return listing.valid && listing.path == directory && listing.byFoldedName.count(Folded(name)) == 0;
}

HostPath LocateParentDirectory(const DosName& name) {
    std::size_t count = name.components.empty() ? 0 : name.components.size() - 1;
    return Walk(name.components, count, true);
}

DirectoryListing::~DirectoryListing() {
    if (watch >= 0) ::close(watch);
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
