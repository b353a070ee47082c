/*
 * Turns raw bytes into keys, from a terminal when there is one and otherwise from standard input.
 * KeyInput feeds what it reads to the decoder and asks it for one key per call, so surplus bytes
 * wait there for later calls. An interrupted wait goes back to the caller with the held bytes
 * intact, and calling again resumes it.
 */
#include "runtime/host/terminal_input.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>

#include "runtime/host/host_clock.h"

namespace linechop {

InputWait StreamInput::Next(int& byte) {
    while (pos_ >= length_) {
        if (ended_) return InputWait::Ended;
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n > 0) {
            pos_ = 0;
            length_ = static_cast<std::size_t>(n);
            break;
        }
        if (n < 0 && errno == EINTR) return InputWait::Interrupted;
        // The end is remembered: later calls report Ended without reading again.
        ended_ = true;
        return InputWait::Ended;
    }
    // Through unsigned char, byte 0xFF arrives as 255, not as a negative number.
    byte = static_cast<unsigned char>(buffer_[pos_++]);
    return InputWait::Done;
}

// The input ended: what is held becomes a key (or a refused key); then no more.
InputWait KeyInput::SettleAtEnd(Key& key) {
    // INT_MAX stands for an endless silence, so a partial sequence need not wait for more bytes.
    if (decoder_.Next(key, INT_MAX) != Decoded::Empty) return InputWait::Done;
    return InputWait::Ended;
}

InputWait KeyInput::Next(Key& key) {
    for (;;) {
        int quietMs = 0;
        if (!decoder_.Empty()) {
            const long long quiet = (MonotonicNs() - lastByteNs_) / 1'000'000;
            quietMs = static_cast<int>(std::min<long long>(quiet, INT_MAX));
        }
        const Decoded decoded = decoder_.Next(key, quietMs);
        if (decoded == Decoded::Key || decoded == Decoded::Refused) return InputWait::Done;

        if (keyFd_ < 0) {  // no terminal: the bytes of standard input, to their end
            int byte = 0;
            const InputWait got = standardInput_.Next(byte);
            if (got == InputWait::Interrupted) return got;
            if (got == InputWait::Ended) return SettleAtEnd(key);
            const char c = static_cast<char>(byte);
            decoder_.Feed(std::string_view(&c, 1));
            lastByteNs_ = MonotonicNs();
            continue;
        }

        pollfd wait{keyFd_, POLLIN, 0};
        // A partial sequence waits only for the rest of its time: after 10 ms of quiet,
        // kEscapeTimeoutMs - 10. The floor of 1 matters because poll takes a negative timeout as
        // forever, which is wanted only when nothing is partial.
        const int timeoutMs = decoded == Decoded::Partial ? std::max(1, kEscapeTimeoutMs - quietMs) : -1;
        const int ready = ::poll(&wait, 1, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) return InputWait::Interrupted;
            if (errno == EAGAIN) continue;
            return SettleAtEnd(key);
        }
        if (ready == 0) continue;  // the timeout: the next round settles what is held
        char bytes[256];
        const ssize_t n = ::read(keyFd_, bytes, sizeof bytes);
        if (n > 0) {
            decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)));
            lastByteNs_ = MonotonicNs();
            continue;
        }
        if (n < 0 && errno == EINTR) return InputWait::Interrupted;
        if (n < 0 && errno == EAGAIN) continue;
        return SettleAtEnd(key);  // the terminal is gone
    }
}

// A partial sequence counts as ready, so Next can still wait briefly after a true.
bool KeyInput::Ready() {
    if (!decoder_.Empty()) return true;
    if (keyFd_ < 0) return standardInput_.Ready();
    pollfd wait{keyFd_, POLLIN, 0};
    return ::poll(&wait, 1, 0) > 0 && (wait.revents & POLLIN);
}

// Bytes already buffered in standardInput_ are kept.
void KeyInput::Discard() {
    decoder_.Clear();
    if (keyFd_ >= 0) tcflush(keyFd_, TCIFLUSH);
}

}  // namespace linechop
