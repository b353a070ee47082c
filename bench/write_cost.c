/* What writing costs the file system, alone: THREADS threads write 999 files
 * of BYTES bytes each between them, every thread from a buffer of its own
 * that stays in its cache, so that nothing but the writes is measured.  A
 * reference for bench/cpu_floor.py: the CPU time of the same writes spread
 * over more threads shows what the file system adds for them.
 *
 *   write_cost THREADS BYTES     writes W000 ... W998 in the current directory
 */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kFiles = 999, kBuffer = 256 * 1024 };

static long threads, bytes;

static void fail(const char* what) {
    fprintf(stderr, "write_cost: %s: %s\n", what, strerror(errno));
    exit(1);
}

static void* writer(void* arg) {
    long first = (long)arg;
    char* buffer = malloc(kBuffer);
    if (!buffer) fail("no memory");
    memset(buffer, 'x', kBuffer);
    for (long f = first; f < kFiles; f += threads) {
        char name[32];
        snprintf(name, sizeof name, "W%03ld", f);
        int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) fail("cannot create");
        for (long done = 0; done < bytes;) {
            long n = bytes - done < kBuffer ? bytes - done : kBuffer;
            ssize_t w = write(fd, buffer, (size_t)n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) fail("cannot write");
            done += w;
        }
        if (close(fd) != 0) fail("cannot close");
    }
    free(buffer);
    return NULL;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: write_cost THREADS BYTES\n");
        return 2;
    }
    threads = strtol(argv[1], NULL, 10);
    bytes = strtol(argv[2], NULL, 10);
    if (threads < 1 || threads > 64 || bytes < 0) {
        fprintf(stderr, "write_cost: THREADS must be 1 to 64, BYTES at least 0\n");
        return 2;
    }
    pthread_t ids[64];
    for (long t = 0; t < threads; ++t)
        if (pthread_create(&ids[t], NULL, writer, (void*)t) != 0) fail("cannot start a thread");
    for (long t = 0; t < threads; ++t) pthread_join(ids[t], NULL);
    return 0;
}
