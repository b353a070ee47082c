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
 * Faults of the input by the offset of a byte in it, which hit a run that
 * reads it through its mapping and one that reads it with read() at the
 * same place.  A page is the system's page (4 KiB on most machines) of the
 * file that holds byte OFFSET.
 *
 *   LINECHOP_FAULT=page:OFFSET:EIO     the page cannot be read: in a mapping of the input it is
 *                                      a page the file does not have (a read of it is a bus
 *                                      error, bringing it in with MADV_POPULATE_READ fails, and
 *                                      so does a write() from it, with EFAULT); a read() or
 *                                      pread() of the input that takes in a byte of it fails
 *                                      with EIO
 *   LINECHOP_FAULT=page:OFFSET:gone    the page goes between its bring-in and its read: in a
 *                                      mapping as above, but MADV_POPULATE_READ over it succeeds;
 *                                      read() and pread() read it as ever
 *   LINECHOP_FAULT=page:OFFSET:EFAULT  the page can be read, but a write() or writev() whose
 *                                      bytes come from it in a mapping of the input fails with
 *                                      EFAULT; one that begins before it writes the bytes
 *                                      before it (a short count), and the next fails
 *   LINECHOP_FAULT=page:OFFSET:none    no fault: only the mark below, when the input is mapped
 *
 * The input is the file named IN.TXT, or the name given after the kind
 * (page:OFFSET:EIO:NOTES.TXT).  Where LINECHOP_FAULT_MARK names a file, it
 * is created once the page's fault is in a mapping of the input: the run
 * did map it.
 *
 * Where LINECHOP_THREADS_MARK names a file, it is created the first time
 * a helper thread of the program (one named linechop-helper) writes to a
 * regular file: the test's sure sign that writer threads ran, however
 * short the run and however loaded the machine.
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
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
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
    if (strcmp(fault_call, "page") == 0 && !fault_file[0]) strcpy(fault_file, "IN.TXT");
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

/* The first write of each thread: a helper thread's makes the mark that
 * LINECHOP_THREADS_MARK names, once. */
static void note_writer_thread(int fd) {
    static __thread int looked;
    static int marked;
    if (looked || !is_file(fd)) return;
    looked = 1;
    char name[17] = {0};
    if (prctl(PR_GET_NAME, name, 0, 0, 0) != 0 || strcmp(name, "linechop-helper") != 0) return;
    const char* mark = getenv("LINECHOP_THREADS_MARK");
    if (!mark || __atomic_exchange_n(&marked, 1, __ATOMIC_SEQ_CST)) return;
    static int (*real_open)(const char*, int, ...);
    if (!real_open) real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    const int made = real_open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (made >= 0) close(made);
}

/* A write to the descriptor: an unnamed file learns its piece from it
 * (the name it may be given later does not show on the descriptor). */
static void note_write(int fd, const void* data, size_t size) {
    note_writer_thread(fd);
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

/* ---- faults of a page of the input ---- */

/* The page's place in the input's latest mapping (0: none), for the writes
 * from it; set by the thread that maps, read by the writers. */
static uintptr_t page_in_mapping;

static uint64_t page_bytes(void) {
    static uint64_t bytes;
    if (!bytes) {
        long size = sysconf(_SC_PAGESIZE);
        bytes = size > 0 ? (uint64_t)size : 4096;
    }
    return bytes;
}

static uint64_t page_start(void) { return (uint64_t)fault_index / page_bytes() * page_bytes(); }

/* Whether a page fault of that kind (NULL: of any) was asked for. */
static int page_fault(const char* kind) {
    parse();
    return fault_index >= 0 && strcmp(fault_call, "page") == 0 && (!kind || strcmp(fault_kind, kind) == 0);
}

static int is_input(int fd) {
    char path[4096];
    return is_file(fd) && strcmp(base_name(fd, path, sizeof path), fault_file) == 0;
}

/* Whether count bytes of the input from offset take in a byte of the page. */
static int reads_the_page(uint64_t offset, size_t count) {
    return offset < page_start() + page_bytes() && page_start() < offset + count;
}

/* For page:OFFSET:EFAULT: how many of the count bytes at data come before
 * the page's place in the mapping, when they reach into it; -1 when they
 * do not. */
static long bytes_before_the_page(const void* data, size_t count) {
    if (!page_fault("EFAULT")) return -1;
    const uintptr_t page = __atomic_load_n(&page_in_mapping, __ATOMIC_ACQUIRE);
    const uintptr_t from = (uintptr_t)data;
    if (page == 0 || count == 0 || from >= page + page_bytes() || from + count <= page) return -1;
    return from < page ? (long)(page - from) : 0;
}

/* Makes the file LINECHOP_FAULT_MARK names, if any: the test's sign that
   the fault was put in the program's way. */
static void leave_mark(void) {
    const char* mark = getenv("LINECHOP_FAULT_MARK");
    if (mark) {
        static int (*real_open)(const char*, int, ...);
        if (!real_open) real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
        int fd = real_open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }
}

/* A mapping of the input made at `at`: the page's fault put in it. */
static void fault_mapping(uint8_t* at, size_t length, off_t offset) {
    const uint64_t page = page_start();
    if (offset < 0 || page < (uint64_t)offset || page >= (uint64_t)offset + length) return;
    uint8_t* place = at + (page - (uint64_t)offset);
    if (page_fault("EIO") || page_fault("gone")) {
        /* An empty file's page in its place: the file has no byte there. */
        static int (*real_close)(int);
        if (!real_close) real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
        const int empty = memfd_create("linechop-fault-page", MFD_CLOEXEC);
        if (empty < 0) return;
        static void* (*real_mmap)(void*, size_t, int, int, int, off_t);
        if (!real_mmap) real_mmap = (void* (*)(void*, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
        void* put = real_mmap(place, page_bytes(), PROT_READ, MAP_SHARED | MAP_FIXED, empty, 0);
        real_close(empty);
        if (put == MAP_FAILED) return;
    }
    __atomic_store_n(&page_in_mapping, (uintptr_t)place, __ATOMIC_RELEASE);
    leave_mark();
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    static void* (*real)(void*, size_t, int, int, int, off_t);
    if (!real) real = (void* (*)(void*, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
    void* at = real(address, length, protection, flags, fd, offset);
    if (at != MAP_FAILED && fd >= 0 && strcmp((parse(), fault_call), "page") == 0 && fault_index >= 0 && is_input(fd)) {
        const int saved = errno;
        fault_mapping((uint8_t*)at, length, offset);
        errno = saved;
    }
    return at;
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off64_t offset) {
    return mmap(address, length, protection, flags, fd, offset);
}

int munmap(void* address, size_t length) {
    static int (*real)(void*, size_t);
    if (!real) real = (int (*)(void*, size_t))dlsym(RTLD_NEXT, "munmap");
    const uintptr_t page = __atomic_load_n(&page_in_mapping, __ATOMIC_ACQUIRE);
    if (page != 0 && page >= (uintptr_t)address && page < (uintptr_t)address + length)
        __atomic_store_n(&page_in_mapping, 0, __ATOMIC_RELEASE);
    return real(address, length);
}

#if !defined(MADV_POPULATE_READ)
#define MADV_POPULATE_READ 22
#endif

/* For page:OFFSET:gone the bring-in passes over the page and says it
 * brought everything in. */
int madvise(void* address, size_t length, int advice) {
    static int (*real)(void*, size_t, int);
    if (!real) real = (int (*)(void*, size_t, int))dlsym(RTLD_NEXT, "madvise");
    const uintptr_t page = __atomic_load_n(&page_in_mapping, __ATOMIC_ACQUIRE);
    const uintptr_t from = (uintptr_t)address, to = from + length;
    if (advice != MADV_POPULATE_READ || !page_fault("gone") || page == 0 || page + page_bytes() <= from || page >= to)
        return real(address, length, advice);
    if (from < page && real(address, page - from, advice) != 0) return -1;
    if (page + page_bytes() < to && real((void*)(page + page_bytes()), to - page - page_bytes(), advice) != 0)
        return -1;
    return 0;
}

ssize_t read(int fd, void* buffer, size_t count) {
    static ssize_t (*real)(int, void*, size_t);
    if (!real) real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    if (hit("read", 0, fd)) {
        errno = strcmp(fault_kind, "EINTR") == 0 ? EINTR : EIO;
        return -1;
    }
    if (page_fault("EIO") && is_input(fd)) {
        const off_t at = lseek(fd, 0, SEEK_CUR);
        if (at >= 0 && reads_the_page((uint64_t)at, count)) {
            errno = EIO;
            return -1;
        }
    }
    return real(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static ssize_t (*real)(int, void*, size_t, off_t);
    if (!real) real = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread");
    if (page_fault("EIO") && offset >= 0 && is_input(fd) && reads_the_page((uint64_t)offset, count)) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) { return pread(fd, buffer, count, offset); }

ssize_t write(int fd, const void* buffer, size_t count) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    note_write(fd, buffer, count);
    const long before = bytes_before_the_page(buffer, count);
    if (before == 0) {
        errno = EFAULT;
        return -1;
    }
    if (before > 0) return real(fd, buffer, (size_t)before);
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
    if (page_fault("EFAULT") && count > 0) {
        /* The parts up to the first that reaches into the page, that one cut short. */
        struct iovec before[64];
        int used = 0;
        for (int k = 0; k < count && used < 64; ++k) {
            const long in = bytes_before_the_page(parts[k].iov_base, parts[k].iov_len);
            if (in < 0) {
                before[used++] = parts[k];
                continue;
            }
            if (in > 0) before[used++] = (struct iovec){parts[k].iov_base, (size_t)in};
            if (used == 0) {
                errno = EFAULT;
                return -1;
            }
            return real(fd, before, used);
        }
    }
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
    leave_mark();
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
