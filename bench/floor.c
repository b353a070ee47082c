/* The floor for the split benchmark: the least work that gives the same
 * pieces from an input whose lines end in CR LF.  It reads the input in
 * 64 KiB blocks and writes each block's bytes straight into the pieces,
 * looking only for the carriage returns that end the pieces' last lines.
 *
 *   floor INPUT BASE LINES    writes BASE001.OUT, BASE002.OUT, ... (at most 999)
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBlock = 64 * 1024, kHighestPiece = 999 };

static void fail(const char* what, const char* name) {
    fprintf(stderr, "floor: %s %s: %s\n", what, name, strerror(errno));
    exit(1);
}

static void write_all(int fd, const char* bytes, size_t length, const char* name) {
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write", name);
        }
        bytes += n;
        length -= (size_t)n;
    }
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: floor INPUT BASE LINES\n");
        return 2;
    }
    long lines = strtol(argv[3], NULL, 10);
    if (lines < 1) {
        fprintf(stderr, "floor: LINES must be at least 1\n");
        return 2;
    }
    int in = open(argv[1], O_RDONLY);
    if (in < 0) fail("cannot open", argv[1]);

    static char block[kBlock];
    char name[4096];
    int out = -1; /* the piece being written, -1 between pieces */
    int piece = 0;
    long crs = 0;       /* carriage returns in the current piece */
    int lf_pending = 0; /* the piece ended on a block's last byte, a CR */
    for (;;) {
        ssize_t got = read(in, block, sizeof block);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("cannot read", argv[1]);
        }
        if (got == 0) break;
        const char* p = block;
        const char* end = block + got;
        if (lf_pending) {
            lf_pending = 0;
            if (*p == '\n') {
                write_all(out, p, 1, name);
                ++p;
            }
            close(out);
            out = -1;
        }
        while (p < end) {
            if (out < 0) {
                if (piece == kHighestPiece) {
                    fprintf(stderr, "floor: more than %d pieces\n", kHighestPiece);
                    return 1;
                }
                ++piece;
                snprintf(name, sizeof name, "%s%03d.OUT", argv[2], piece);
                out = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (out < 0) fail("cannot create", name);
                crs = 0;
            }
            /* Find the CR that ends the piece's last line, or the block's end. */
            const char* q = p;
            const char* cut = NULL;
            while (q < end) {
                const char* cr = memchr(q, '\r', (size_t)(end - q));
                if (!cr) break;
                if (++crs == lines) {
                    cut = cr + 1;
                    break;
                }
                q = cr + 1;
            }
            if (!cut) {
                write_all(out, p, (size_t)(end - p), name);
                break;
            }
            if (cut == end) {
                write_all(out, p, (size_t)(cut - p), name);
                lf_pending = 1;
                break;
            }
            if (*cut == '\n') ++cut;
            write_all(out, p, (size_t)(cut - p), name);
            close(out);
            out = -1;
            p = cut;
        }
    }
    if (out >= 0 && close(out) != 0) fail("cannot close", name);
    close(in);
    return 0;
}
