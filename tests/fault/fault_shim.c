/* Faults inside the process, where nothing outside reaches: preloaded, this
 * makes the K-th read, write or close on a descriptor above 2 fail as asked.
 *
 *   LINECHOP_FAULT=read:K:EIO      the K-th read fails with EIO
 *   LINECHOP_FAULT=read:K:EINTR    the K-th read is interrupted (once)
 *   LINECHOP_FAULT=write:K:short   the K-th write writes half of what it was given
 *   LINECHOP_FAULT=write:K:ENOSPC  the K-th write fails with ENOSPC, and every one after it
 *                                  (a disk that is full stays full)
 *   LINECHOP_FAULT=write:K:EINTR   the K-th write is interrupted (once)
 *   LINECHOP_FAULT=close:K:EIO     the K-th close fails with EIO (the descriptor is closed)
 *   LINECHOP_FAULT=open:K:EMFILE:SPLIT005.OUT
 *                                  the K-th open of a file of that name fails with EMFILE
 *   LINECHOP_FAULT=openat:K:EBUSY:SPLIT002.OUT
 *                                  the K-th open through a directory's descriptor (openat)
 *                                  of a file of that name fails with EBUSY (or EACCES,
 *                                  EMFILE): a file another program holds, say
 *   LINECHOP_FAULT=write:K:ENOSPC:SPLIT003.OUT
 *                                  the same, counting only the calls on the file of that
 *                                  name (whichever thread makes them)
 *   LINECHOP_FAULT=stat:K:delay:SPLIT003.OUT
 *                                  the K-th look at an entry of that name (stat, lstat,
 *                                  fstatat) is made, then LINECHOP_FAULT_MARK is created and
 *                                  the call returns 2 s later: a window in which the test
 *                                  changes what the name is
 *
 * A piece written while it has no name yet (an unnamed file, named once it
 * is complete) is known by the line it begins with: the suite's inputs are
 * numbered lines, "LINE 0000001" and on, and LINECHOP_FAULT_LINES says how
 * many a piece holds.  Writes gathered from several places (writev) count as
 * writes.  Only descriptors of regular files count, so the terminal and
 * pipes pass.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

static char fault_call[16];
static long fault_index = -1;
static char fault_kind[16];
static char fault_file[256];
static long counts[6];
static int parsed;
static long lines_per_piece;
/* The piece an unnamed file holds, by descriptor: 0 not known yet. */
static long unnamed_piece[4096];

static void parse(void) {
    if (parsed) return;
    parsed = 1;
    const char* request = getenv("LINECHOP_FAULT");
    if (!request) return;
    const char* first = strchr(request, ':');
    const char* second = first ? strchr(first + 1, ':') : NULL;
    if (!first || !second || (size_t)(first - request) >= sizeof fault_call) return;
    memcpy(fault_call, request, (size_t)(first - request));
    fault_index = strtol(first + 1, NULL, 10);
    const char* third = strchr(second + 1, ':');
    size_t kind = third ? (size_t)(third - second - 1) : strlen(second + 1);
    if (kind >= sizeof fault_kind) return;
    memcpy(fault_kind, second + 1, kind);
    if (third) strncpy(fault_file, third + 1, sizeof fault_file - 1);
    const char* lines = getenv("LINECHOP_FAULT_LINES");
    lines_per_piece = lines ? strtol(lines, NULL, 10) : 0;
}

/* The piece number a name gives: the three digits before ".OUT". */
static long piece_of_name(const char* name) {
    size_t n = strlen(name);
    if (n < 7 || strcmp(name + n - 4, ".OUT") != 0) return -1;
    return strtol(name + n - 7, NULL, 10);
}

/* The piece an unnamed file holds, told by the first line written to it. */
static long piece_of_data(int fd, const void* data, size_t size) {
    if (fd < 0 || fd >= (int)(sizeof unnamed_piece / sizeof unnamed_piece[0])) return -1;
    if (unnamed_piece[fd] == 0 && data && size >= 12 && memcmp(data, "LINE ", 5) == 0 && lines_per_piece > 0) {
        char digits[8];
        memcpy(digits, (const char*)data + 5, 7);
        digits[7] = '\0';
        long line = strtol(digits, NULL, 10);
        unnamed_piece[fd] = line > 0 ? (line - 1) / lines_per_piece + 1 : -1;
    }
    return unnamed_piece[fd];
}

static int is_file(int fd) {
    struct stat st;
    return fd > 2 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

/* The last component of the name the descriptor is open on; "" if none. */
static const char* base_name(int fd, char* path, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, size - 1);
    if (n <= 0) return "";
    path[n] = '\0';
    const char* base = strrchr(path, '/');
    return base ? base + 1 : path;
}

static int is_known_unnamed(int fd) {
    return fd >= 0 && fd < (int)(sizeof unnamed_piece / sizeof unnamed_piece[0]) && unnamed_piece[fd] != 0;
}

/* A write to the descriptor: an unnamed file learns its piece from it
 * (the name it may be given later does not show on the descriptor). */
static void note_write(int fd, const void* data, size_t size) {
    parse();
    if (!fault_file[0] || lines_per_piece <= 0 || is_known_unnamed(fd) || !is_file(fd)) return;
    char path[4096];
    if (base_name(fd, path, sizeof path)[0] == '#') piece_of_data(fd, data, size);
}

/* Whether the descriptor is open on a file of the name asked for, or on
 * an unnamed file that holds that piece. */
static int is_named(int fd) {
    if (!fault_file[0]) return 1;
    if (is_known_unnamed(fd)) return unnamed_piece[fd] == piece_of_name(fault_file);
    char path[4096];
    return strcmp(base_name(fd, path, sizeof path), fault_file) == 0;
}

/* True when this call is the one to fail (or one after it, for a lasting fault). */
static int hit(const char* call, int slot, int fd) {
    parse();
    if (fault_index < 0 || strcmp(call, fault_call) != 0 || !is_file(fd) || !is_named(fd)) return 0;
    const long count = __atomic_add_fetch(&counts[slot], 1, __ATOMIC_SEQ_CST);
    return count == fault_index || (count > fault_index && strcmp(fault_kind, "ENOSPC") == 0);
}

/* A descriptor closed: an unnamed file it was is forgotten. */
static void forget(int fd) {
    if (fd >= 0 && fd < (int)(sizeof unnamed_piece / sizeof unnamed_piece[0])) unnamed_piece[fd] = 0;
}

ssize_t read(int fd, void* buffer, size_t count) {
    static ssize_t (*real)(int, void*, size_t);
    if (!real) real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    if (hit("read", 0, fd)) {
        errno = strcmp(fault_kind, "EINTR") == 0 ? EINTR : EIO;
        return -1;
    }
    return real(fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, size_t count) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    note_write(fd, buffer, count);
    if (hit("write", 1, fd)) {
        if (strcmp(fault_kind, "short") == 0 && count > 1) return real(fd, buffer, count / 2);
        errno = strcmp(fault_kind, "EINTR") == 0 ? EINTR : ENOSPC;
        return -1;
    }
    return real(fd, buffer, count);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
    static ssize_t (*real)(int, const struct iovec*, int);
    if (!real) real = (ssize_t(*)(int, const struct iovec*, int))dlsym(RTLD_NEXT, "writev");
    size_t total = 0;
    for (int k = 0; k < count; ++k) total += parts[k].iov_len;
    if (count > 0) note_write(fd, parts[0].iov_base, parts[0].iov_len);
    if (hit("write", 1, fd)) {
        if (strcmp(fault_kind, "short") == 0 && total > 1) {
            /* Half of the bytes, from the first place on. */
            struct iovec half[64];
            size_t left = total / 2;
            int used = 0;
            for (int k = 0; k < count && used < 64 && left > 0; ++k) {
                half[used] = parts[k];
                if (half[used].iov_len > left) half[used].iov_len = left;
                left -= half[used].iov_len;
                ++used;
            }
            return real(fd, half, used);
        }
        errno = strcmp(fault_kind, "EINTR") == 0 ? EINTR : ENOSPC;
        return -1;
    }
    return real(fd, parts, count);
}

int close(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    if (hit("close", 2, fd)) {
        forget(fd);
        real(fd);
        errno = EIO;
        return -1;
    }
    forget(fd);
    return real(fd);
}

/* A look at an entry: the K-th of the name asked for is followed by the delay. */
static void looked_at(const char* path) {
    parse();
    if (fault_index < 0 || strcmp(fault_call, "stat") != 0 || !fault_file[0] || !path) return;
    const char* base = strrchr(path, '/');
    if (strcmp(base ? base + 1 : path, fault_file) != 0) return;
    if (__atomic_add_fetch(&counts[4], 1, __ATOMIC_SEQ_CST) != fault_index) return;
    const char* mark = getenv("LINECHOP_FAULT_MARK");
    if (mark) {
        static int (*real_open)(const char*, int, ...);
        if (!real_open) real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
        int fd = real_open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }
    struct timespec pause = {2, 0};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {}
}

int stat(const char* path, struct stat* st) {
    static int (*real)(const char*, struct stat*);
    if (!real) real = (int (*)(const char*, struct stat*))dlsym(RTLD_NEXT, "stat");
    int result = real(path, st);
    int saved = errno;
    looked_at(path);
    errno = saved;
    return result;
}

int lstat(const char* path, struct stat* st) {
    static int (*real)(const char*, struct stat*);
    if (!real) real = (int (*)(const char*, struct stat*))dlsym(RTLD_NEXT, "lstat");
    int result = real(path, st);
    int saved = errno;
    looked_at(path);
    errno = saved;
    return result;
}

int fstatat(int directory, const char* path, struct stat* st, int flags) {
    static int (*real)(int, const char*, struct stat*, int);
    if (!real) real = (int (*)(int, const char*, struct stat*, int))dlsym(RTLD_NEXT, "fstatat");
    int result = real(directory, path, st, flags);
    int saved = errno;
    looked_at(path);
    errno = saved;
    return result;
}

int fstatat64(int directory, const char* path, struct stat64* st, int flags) {
    return fstatat(directory, path, (struct stat*)st, flags);
}

/* Opens are counted by the name opened: open faults always name their file.
 * Whether this open (a call of that name, counted in that slot) of path is
 * the one that fails. */
static int open_fails(const char* call, int slot, const char* path) {
    parse();
    const char* base = strrchr(path, '/');
    return fault_index >= 0 && strcmp(fault_call, call) == 0 && fault_file[0] &&
           strcmp(base ? base + 1 : path, fault_file) == 0 &&
           __atomic_add_fetch(&counts[slot], 1, __ATOMIC_SEQ_CST) == fault_index;
}

int open(const char* path, int flags, ...) {
    static int (*real)(const char*, int, ...);
    if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = (mode_t)va_arg(arguments, int);
        va_end(arguments);
    }
    if (open_fails("open", 3, path)) {
        errno = EMFILE;
        return -1;
    }
    return real(path, flags, mode);
}

/* The errno an openat fault names. */
static int openat_error(void) {
    if (strcmp(fault_kind, "EBUSY") == 0) return EBUSY;
    if (strcmp(fault_kind, "EACCES") == 0) return EACCES;
    return EMFILE;
}

int openat(int directory, const char* path, int flags, ...) {
    static int (*real)(int, const char*, int, ...);
    if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = (mode_t)va_arg(arguments, int);
        va_end(arguments);
    }
    if (open_fails("openat", 5, path)) {
        errno = openat_error();
        return -1;
    }
    return real(directory, path, flags, mode);
}
