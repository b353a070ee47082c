/* Faults inside the process, where nothing outside reaches: preloaded, this
 * makes the K-th read, write or close on a descriptor above 2 fail as asked.
 *
 *   LINECHOP_FAULT=read:K:EIO      the K-th read fails with EIO
 *   LINECHOP_FAULT=read:K:EINTR    the K-th read is interrupted (once)
 *   LINECHOP_FAULT=write:K:short   the K-th write writes half of what it was given
 *   LINECHOP_FAULT=write:K:ENOSPC  the K-th write fails with ENOSPC
 *   LINECHOP_FAULT=write:K:EINTR   the K-th write is interrupted (once)
 *   LINECHOP_FAULT=close:K:EIO     the K-th close fails with EIO (the descriptor is closed)
 *   LINECHOP_FAULT=open:K:EMFILE:SPLIT005.OUT
 *                                  the K-th open of a file of that name fails with EMFILE
 *   LINECHOP_FAULT=write:K:ENOSPC:SPLIT003.OUT
 *                                  the same, counting only the calls on the file of that
 *                                  name (whichever thread makes them)
 *
 * Only descriptors of regular files count, so the terminal and pipes pass.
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
#include <unistd.h>

static char fault_call[16];
static long fault_index = -1;
static char fault_kind[16];
static char fault_file[256];
static long counts[4];
static int parsed;

static void parse(void) {
    if (parsed) return;
    parsed = 1;
    const char* spec = getenv("LINECHOP_FAULT");
    if (!spec) return;
    const char* first = strchr(spec, ':');
    const char* second = first ? strchr(first + 1, ':') : NULL;
    if (!first || !second || (size_t)(first - spec) >= sizeof fault_call) return;
    memcpy(fault_call, spec, (size_t)(first - spec));
    fault_index = strtol(first + 1, NULL, 10);
    const char* third = strchr(second + 1, ':');
    size_t kind = third ? (size_t)(third - second - 1) : strlen(second + 1);
    if (kind >= sizeof fault_kind) return;
    memcpy(fault_kind, second + 1, kind);
    if (third) strncpy(fault_file, third + 1, sizeof fault_file - 1);
}

/* Whether the descriptor is open on a file of the name asked for. */
static int is_named(int fd) {
    if (!fault_file[0]) return 1;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    const char* base = strrchr(path, '/');
    return strcmp(base ? base + 1 : path, fault_file) == 0;
}

static int is_file(int fd) {
    struct stat st;
    return fd > 2 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

/* True when this call is the one to fail. */
static int hit(const char* call, int slot, int fd) {
    parse();
    if (fault_index < 0 || strcmp(call, fault_call) != 0 || !is_file(fd) || !is_named(fd)) return 0;
    return __atomic_add_fetch(&counts[slot], 1, __ATOMIC_SEQ_CST) == fault_index;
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
    if (hit("write", 1, fd)) {
        if (strcmp(fault_kind, "short") == 0 && count > 1) return real(fd, buffer, count / 2);
        errno = strcmp(fault_kind, "EINTR") == 0 ? EINTR : ENOSPC;
        return -1;
    }
    return real(fd, buffer, count);
}

int close(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    if (hit("close", 2, fd)) {
        real(fd);
        errno = EIO;
        return -1;
    }
    return real(fd);
}

/* Opens are counted by the name opened: open faults always name their file. */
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
    parse();
    const char* base = strrchr(path, '/');
    if (fault_index >= 0 && strcmp(fault_call, "open") == 0 && fault_file[0] &&
        strcmp(base ? base + 1 : path, fault_file) == 0 &&
        __atomic_add_fetch(&counts[3], 1, __ATOMIC_SEQ_CST) == fault_index) {
        errno = EMFILE;
        return -1;
    }
    return real(path, flags, mode);
}
