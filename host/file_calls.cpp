// The descriptor calls of the program's files and streams.
#include "host/file_calls.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "host/signals.h"

namespace linechop {
namespace {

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

int OpenAtRetrying(int directory, const std::string& path, int flags, mode_t mode = 0) {
    for (;;) {
        int handle = ::openat(directory, path.c_str(), flags, mode);
        if (handle >= 0 || !RetryAfter(errno)) return handle;
    }
}

bool SetBlocking(int handle, bool blocking) {
    int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0) return false;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(handle, F_SETFL, flags) == 0;
}

}  // namespace

FileKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISCHR(mode)) return FileKind::CharacterDevice;
    if (S_ISFIFO(mode)) return FileKind::Fifo;
    return FileKind::Other;
}

int OpenDirectory(const std::string& path) { return OpenRetrying(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

bool StatPath(const std::string& path, FileKind& kind, FileIdentity& identity) {
    return StatPathAt(AT_FDCWD, path, kind, identity);
}

bool StatPathAt(int directory, const std::string& name, FileKind& kind, FileIdentity& identity) {
    struct stat st {};
    if (::fstatat(directory, name.c_str(), &st, 0) != 0) return false;
    kind = KindOf(st.st_mode);
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

OpenedFile OpenForReading(const std::string& path) {
    OpenedFile file;
    // A FIFO's open would wait for a writer: it is opened without waiting,
    // and the caller waits for one in a way a signal can end.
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
    if (n < 0 && errno != EAGAIN) return errno;
    got = n > 0 ? static_cast<long>(n) : 0;
    return SetBlocking(handle, true) ? 0 : errno;
}

namespace {

// What a name stands for, looked at without opening it.
enum class Entry : std::uint8_t { None, Regular, Link, NoFile, Failed };

Entry LookAtEntry(int directory, const std::string& path, struct stat& st, int& error) {
    if (::fstatat(directory, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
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
int LinkTargetRefusal(int directory, const std::string& path) {
    struct stat st {};
    if (::fstatat(directory, path.c_str(), &st, 0) != 0 || S_ISREG(st.st_mode)) return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
}

}  // namespace

OpenedFile OpenForWriting(const std::string& path) { return OpenForWritingAt(AT_FDCWD, path); }

OpenedFile OpenForWritingAt(int directory, const std::string& path) {
    OpenedFile file;
    constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    // The entry may change under us between the look and the open; each open
    // refuses what it did not expect, and the name is looked at again.
    constexpr int kLooks = 4;
    int error = ELOOP;
    for (int look = 0; look < kLooks; ++look) {
        struct stat st {};
        const Entry entry = LookAtEntry(directory, path, st, error);
        if (entry == Entry::NoFile || entry == Entry::Failed) break;
        if (entry == Entry::Link) {
            if ((error = LinkTargetRefusal(directory, path)) != 0) break;
            // The piece takes the link's place; what it leads to is left alone.
            if (::unlinkat(directory, path.c_str(), 0) != 0 && errno != ENOENT) {
                error = errno;
                break;
            }
        }
        if (entry != Entry::Regular) {
            // O_EXCL never follows a symbolic link: a link made meanwhile
            // is an entry that exists.
            file.handle = OpenAtRetrying(directory, path, kFlags | O_CREAT | O_EXCL, 0666);
            if (file.handle >= 0) break;
            error = errno;
            if (error != EEXIST) break;
            error = ELOOP;  // should the name never hold still
            continue;
        }
        // A regular file, opened as it is: never through a link, and without
        // waiting should it have become a FIFO or a device since the look.
        file.handle = OpenAtRetrying(directory, path, kFlags | O_NOFOLLOW | O_NONBLOCK);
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

OpenedFile CreateForWriting(int directory, const std::string& name) {
    OpenedFile file;
    for (;;) {
        file.handle = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (file.handle >= 0 || !RetryAfter(errno)) break;
    }
    if (file.handle < 0) {
        file.systemError = errno;
        return file;
    }
    file.kind = FileKind::Regular;
    return file;
}

OpenedFile OpenUnnamedFile(const std::string& directory) {
    const int handle = OpenDirectory(directory);
    if (handle < 0) {
        OpenedFile file;
        file.systemError = errno;
        return file;
    }
    OpenedFile file = OpenUnnamedFileIn(handle);
    ::close(handle);
    return file;
}

OpenedFile OpenUnnamedFileIn(int directory) {
    OpenedFile file;
    // Read and write: should the name be taken meanwhile, its bytes are copied to that file.
    file.handle = OpenAtRetrying(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (file.handle < 0) {
        file.systemError = errno;
        return file;
    }
    file.kind = FileKind::Regular;
    return file;
}

int NameUnnamedFile(int handle, int directory, const std::string& name) {
    bool descriptorRefused = false;
    return NameUnnamedFile(handle, directory, name, descriptorRefused);
}

int NameUnnamedFile(int handle, int directory, const std::string& name, bool& descriptorRefused) {
    // The descriptor itself is linked where the kernel lets its opener do
    // so (Linux 6.10 on); elsewhere that asks for a privilege users do not
    // have, and the descriptor's entry in /proc is linked instead, at the
    // cost of a walk of that path.
    if (!descriptorRefused) {
        for (;;) {
            if (::linkat(handle, "", directory, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
            if (errno == ENOENT || errno == EPERM || errno == EINVAL) break;
            if (!RetryAfter(errno)) return errno;
        }
        descriptorRefused = true;
    }
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", handle);
    for (;;) {
        if (::linkat(AT_FDCWD, self, directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
        if (!RetryAfter(errno)) return errno;
    }
}

int NameUnnamedFile(int handle, const std::string& path) { return NameUnnamedFile(handle, AT_FDCWD, path); }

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

long ReadAt(int handle, std::uint8_t* into, std::size_t size, std::uint64_t offset) {
    for (;;) {
        ssize_t n = ::pread(handle, into, size, static_cast<off_t>(offset));
        if (n >= 0 || !RetryAfter(errno)) return static_cast<long>(n);
    }
}

int WaitForInput(int handle, int milliseconds) {
    pollfd ready{handle, POLLIN, 0};
    const int polled = ::poll(&ready, 1, milliseconds);
    if (polled < 0 && errno == EINTR) return 0;
    return polled < 0 ? -1 : polled;
}

int DuplicateHandle(int handle) { return ::fcntl(handle, F_DUPFD_CLOEXEC, 3); }

bool DescribeHandle(int handle, FileKind& kind, FileIdentity& identity, std::uint64_t& size) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return false;
    kind = KindOf(st.st_mode);
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

void RoomOnFileSystem(int handle, std::uint64_t& bytes, std::uint64_t& files) {
    struct statvfs system {};
    bytes = files = UINT64_MAX;
    if (::fstatvfs(handle, &system) != 0) return;
    bytes = static_cast<std::uint64_t>(system.f_bavail) * system.f_frsize;
    // A file system that has no count of files says 0 of 0.
    if (system.f_files != 0) files = system.f_favail;
}

bool OnMemoryFileSystem(int handle) {
    constexpr long kTmpfs = 0x01021994, kRamfs = static_cast<long>(0x858458f6);
    struct statfs system {};
    if (::fstatfs(handle, &system) != 0) return false;
    const auto type = static_cast<long>(system.f_type);
    return type == kTmpfs || type == kRamfs;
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

void GiveRoomBack(int handle) { ::syncfs(handle); }

int ReadFrom(int handle, std::uint64_t offset) {
    return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int CutToEmpty(int handle) { return CutToSize(handle, 0); }

int CutToSize(int handle, std::uint64_t size) {
    for (;;) {
        if (::ftruncate(handle, static_cast<off_t>(size)) == 0) break;
        if (!RetryAfter(errno)) return errno;
    }
    return ::lseek(handle, static_cast<off_t>(size), SEEK_SET) < 0 ? errno : 0;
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

}  // namespace linechop
