/*
 * Opens paths for one-way use, passing each result through one helper that pairs handle with
 * errno.
 */
#include "host/stream_files.h"

#include <fcntl.h>

#include <cerrno>

namespace linechop {
namespace {

int Opened(int handle, int& error) {
    // Success writes 0, clearing any stale error.
    error = handle < 0 ? errno : 0;
    return handle;
}

}  // namespace

int OpenStreamForReading(const std::string& path, int& error) {
    return Opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC), error);
}

int OpenStreamForWriting(const std::string& path, int& error) {
    // The umask narrows 0644: under 077 a new file gets 0600.
    return Opened(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), error);
}

}  // namespace linechop
