// The pieces' directory: the listing of the names of pieces, and the files
// made through the directory's descriptor.
#include "host/piece_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace linechop {
namespace {

constexpr std::size_t kBufferBytes = 32 * 1024;

bool SameIgnoringCase(const char* a, const char* b, std::size_t length) {
    for (std::size_t k = 0; k < length; ++k) {
        char x = a[k], y = b[k];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The number of the piece an entry's name is, in any letters; 0 if none.
int PieceNumberOf(const PieceDirectory& d, const char* name, std::size_t length) {
    const std::size_t prefix = d.prefix.size(), suffix = d.suffix.size();
    if (length != prefix + 3 + suffix || !SameIgnoringCase(name, d.prefix.data(), prefix) ||
        !SameIgnoringCase(name + prefix + 3, d.suffix.data(), suffix))
        return 0;
    int number = 0;
    for (std::size_t k = prefix; k < prefix + 3; ++k) {
        if (name[k] < '0' || name[k] > '9') return 0;
        number = number * 10 + (name[k] - '0');
    }
    return number;
}

void Now(std::int64_t& seconds, long& nanoseconds) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    seconds = now.tv_sec;
    nanoseconds = now.tv_nsec;
}

// Nanoseconds from (s1, n1) to (s2, n2).
std::int64_t Between(std::int64_t s1, long n1, std::int64_t s2, long n2) {
    return (s2 - s1) * 1'000'000'000 + (n2 - n1);
}

// The clock as a change is about to be made.
struct Clock {
    std::int64_t seconds = 0;
    long nanoseconds = 0;
};
Clock ClockNow() {
    Clock now;
    Now(now.seconds, now.nanoseconds);
    return now;
}

// Whether a step between two times can be whole ticks of a coarse clock:
// the clock ticks 100, 250, 300 or 1000 times a second, so its steps are
// whole milliseconds or whole thirds of ten.
bool WholeTicks(std::int64_t step) {
    constexpr std::int64_t kNear = 20'000;
    for (const std::int64_t tick : {std::int64_t{1'000'000}, std::int64_t{3'333'333}}) {
        const std::int64_t rest = step % tick;
        if (rest < kNear || tick - rest < kNear) return true;
    }
    return false;
}

// Keeps the directory's time `st` as seen at `seen`.  When the change it
// shows is one the program just made, after a look at the time, it tells
// what the file system's times are like: a change that left the time as it
// was shows times as coarse as a tick; three that moved it by what no
// coarse clock steps show that a change after a look gets a time of its own.
void KeepTime(PieceDirectory& d, const struct stat& st, const Clock& seen, bool ownChange) {
    if (ownChange && !d.fineTimes && !d.coarseTimes) {
        const std::int64_t step =
            Between(d.changedSeconds, d.changedNanoseconds, st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
        if (step == 0) d.coarseTimes = true;
        else if (step > 0 && !WholeTicks(step) && ++d.ownChangesAfterTheClock >= 3) d.fineTimes = true;
    }
    d.changedSeconds = st.st_ctim.tv_sec;
    d.changedNanoseconds = st.st_ctim.tv_nsec;
    d.seenSeconds = seen.seconds;
    d.seenNanoseconds = seen.nanoseconds;
}

// Reads the entries anew; false when they cannot be read.
bool ReadEntries(PieceDirectory& d) {
    d.listed = false;
    for (int number = 0; number <= kMostPieces; ++number)
        d.entries[static_cast<std::size_t>(number)] = PieceDirectory::Entry{};
    // The time before the read: a change during the read shows at the next look.
    struct stat st {};
    if (::fstat(d.handle, &st) != 0) return false;
    const Clock seen = ClockNow();
    // Read through the directory's own descriptor, from its first entry: no
    // other descriptor is needed (only one thread at a time uses it).
    if (::lseek(d.handle, 0, SEEK_SET) != 0) return false;
    bool ok = true;
    for (;;) {
        const long got = ::syscall(SYS_getdents64, d.handle, d.buffer.get(), kBufferBytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (long at = 0; at < got;) {
            struct Dirent64 {
                std::uint64_t inode;
                std::int64_t offset;
                unsigned short length;
                unsigned char type;
                char name[1];
            };
            const auto* entry = reinterpret_cast<const Dirent64*>(d.buffer.get() + at);
            at += entry->length;
            const std::size_t length = std::strlen(entry->name);
            const int number = PieceNumberOf(d, entry->name, length);
            if (number < 1 || number > kMostPieces || length > kLongestPieceName) continue;
            PieceDirectory::Entry& slot = d.entries[static_cast<std::size_t>(number)];
            const std::string own = PieceFileName(d, number);
            if (own == entry->name) slot.exact = true;
            if (!slot.present || std::strcmp(entry->name, slot.name) < 0)
                std::memcpy(slot.name, entry->name, length + 1);
            slot.present = true;
        }
    }
    if (!ok) return false;
    KeepTime(d, st, seen, false);
    d.listed = true;
    return true;
}

// Whether the listing still stands for the directory: its time is the one
// seen, and that time tells (see the header).
bool ListingStands(PieceDirectory& d) {
    struct stat st {};
    if (!d.listed || ::fstat(d.handle, &st) != 0) return false;
    if (st.st_ctim.tv_sec != d.changedSeconds || st.st_ctim.tv_nsec != d.changedNanoseconds) return false;
    if (d.fineTimes) return true;
    // A tick of a second where the times have no fraction, of a clock tick otherwise.
    const std::int64_t tick = d.changedNanoseconds == 0 ? 2'000'000'000 : 20'000'000;
    return Between(d.changedSeconds, d.changedNanoseconds, d.seenSeconds, d.seenNanoseconds) > tick;
}

bool FreshListing(PieceDirectory& d) { return ListingStands(d) || ReadEntries(d); }

// After the program made piece number's entry: the listing takes it in.
void NoteOwnEntry(PieceDirectory& d, int number) {
    PieceDirectory::Entry& slot = d.entries[static_cast<std::size_t>(number)];
    const std::string own = PieceFileName(d, number);
    slot.present = slot.exact = true;
    std::memcpy(slot.name, own.c_str(), own.size() + 1);
    struct stat st {};
    if (!d.listed || ::fstat(d.handle, &st) != 0) {
        d.listed = false;
        return;
    }
    KeepTime(d, st, ClockNow(), true);
}

}  // namespace

PieceDirectory::~PieceDirectory() {
    if (handle >= 0) CloseHandle(handle);
}

namespace {

bool OpenAndRead(PieceDirectory& d, const std::string& path, const std::string& prefix, const std::string& suffix,
                 const FileIdentity& input) {
    d.handle = OpenDirectory(path);
    if (d.handle < 0) return false;
    d.prefix = prefix;
    d.suffix = suffix;
    d.input = input;
    d.fineTimes = d.coarseTimes = false;
    d.ownChangesAfterTheClock = 0;
    if (prefix.size() + 3 + suffix.size() > kLongestPieceName) {
        errno = ENAMETOOLONG;
        return false;
    }
    d.buffer.reset(new (std::nothrow) char[kBufferBytes]);
    d.entries.reset(new (std::nothrow) PieceDirectory::Entry[kMostPieces + 1]);
    if (!d.buffer || !d.entries) {
        errno = ENOMEM;
        return false;
    }
    return ReadEntries(d);
}

}  // namespace

bool OpenPieceDirectory(PieceDirectory& d, const std::string& path, const std::string& prefix,
                        const std::string& suffix, const FileIdentity& input) {
    if (d.handle >= 0) CloseHandle(d.handle);
    d.handle = -1;
    if (OpenAndRead(d, path, prefix, suffix, input)) return true;
    // A directory that cannot be used holds no descriptor the run may need.
    const int error = errno;
    if (d.handle >= 0) CloseHandle(d.handle);
    d.handle = -1;
    d.listed = false;
    errno = error;
    return false;
}

bool IsTheInput(const PieceDirectory& d, const FileIdentity& identity) {
    return d.input.inode != 0 && identity == d.input;
}

bool PieceNameTaken(PieceDirectory& d, int number) {
    return !FreshListing(d) || d.entries[static_cast<std::size_t>(number)].present;
}

namespace {

// Whether the directory has an entry of that name now (a link, whatever it leads to, included).
bool EntryThere(PieceDirectory& d, const std::string& name) {
    struct stat st {};
    return ::fstatat(d.handle, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Makes piece number's file under its name, the listing fresh and showing
// no entry of that name.
PieceFile CreateListedFree(PieceDirectory& d, int number) {
    // A file made with O_EXCL is new: it cannot be the input or another.
    const OpenedFile made = CreateForWriting(d.handle, PieceFileName(d, number));
    PieceFile file;
    file.handle = made.handle;
    file.systemError = made.systemError;
    if (file.handle >= 0) NoteOwnEntry(d, number);
    return file;
}

}  // namespace

PieceFile OpenPieceFile(PieceDirectory& d, int number) {
    const std::string own = PieceFileName(d, number);
    // The entry may change between the look and the open: looked at again
    // when the one listed went, or one came where none was.
    for (int look = 0;; ++look) {
        if (FreshListing(d) && !d.entries[static_cast<std::size_t>(number)].present) {
            const PieceFile made = CreateListedFree(d, number);
            if (made.handle >= 0 || made.systemError != EEXIST || look == 3) return made;
            ReadEntries(d);  // made meanwhile by someone else: looked at again
            continue;
        }
        const PieceDirectory::Entry& slot = d.entries[static_cast<std::size_t>(number)];
        const std::string name = slot.present && !slot.exact ? std::string(slot.name) : own;
        // The input under the name, or through a link of that name, is the input.
        FileKind kind = FileKind::Other;
        FileIdentity identity;
        if (StatPathAt(d.handle, name, kind, identity) && identity == d.input) {
            PieceFile file;
            file.isInput = true;
            return file;
        }
        if (name != own && look < 3 && !EntryThere(d, name)) {
            ReadEntries(d);
            continue;
        }
        const PieceFile file = CheckedPieceFile(d, OpenForWritingAt(d.handle, name));
        d.listed = false;  // a link replaced, or a file made: looked at again next time
        return file;
    }
}

PieceFile CreateNewPieceFile(PieceDirectory& d, int number) {
    PieceFile file;
    if (!FreshListing(d)) {
        file.systemError = errno != 0 ? errno : EIO;
        return file;
    }
    if (d.entries[static_cast<std::size_t>(number)].present) {
        file.systemError = EEXIST;
        return file;
    }
    return CreateListedFree(d, number);
}

PieceFile OpenUnnamedPieceFile(PieceDirectory& d) {
    // O_TMPFILE makes a new file: it cannot be the input or another.
    const OpenedFile made = OpenUnnamedFileIn(d.handle);
    PieceFile file;
    file.handle = made.handle;
    file.systemError = made.systemError;
    return file;
}

int NamePieceFile(PieceDirectory& d, int handle, int number) {
    if (!FreshListing(d)) return errno != 0 ? errno : EIO;
    if (d.entries[static_cast<std::size_t>(number)].present) return EEXIST;
    const int error = NameUnnamedFile(handle, d.handle, PieceFileName(d, number), d.linkByDescriptorRefused);
    if (error == 0) NoteOwnEntry(d, number);
    else d.listed = false;
    return error;
}

bool RemovePieceFile(PieceDirectory& d, int handle, int number) {
    const std::string own = PieceFileName(d, number);
    struct stat open {
    }, named{};
    const bool same = ::fstat(handle, &open) == 0 &&
                      ::fstatat(d.handle, own.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      open.st_dev == named.st_dev && open.st_ino == named.st_ino;
    const bool removed = same && ::unlinkat(d.handle, own.c_str(), 0) == 0;
    d.listed = false;  // looked at again next time
    return removed;
}

}  // namespace linechop
