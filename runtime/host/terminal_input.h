// The terminal host's input: keys from the terminal, decoded by KeyDecoder,
// and the bytes of standard input when it is not the terminal.
#pragma once

#include <array>
#include <cstddef>

#include "runtime/host/host.h"
#include "runtime/host/key_decoder.h"

namespace linechop {

enum class InputWait : std::uint8_t {
    Done,         // a key (or a byte) was taken
    Interrupted,  // a signal cut the wait short: the caller looks at why, then waits again
    Ended,        // no more can come
};

// Standard input read as bytes, a block at a time.
class StreamInput {
public:
    explicit StreamInput(int fd) : fd_(fd) {}
    InputWait Next(int& byte);
    bool Ready() const { return pos_ < length_; }

private:
    int fd_;
    std::array<char, 4096> buffer_{};
    std::size_t pos_ = 0, length_ = 0;
    bool ended_ = false;
};

// Keys from a terminal, or (keyFd -1) from the bytes of standard input.
class KeyInput {
public:
    explicit KeyInput(StreamInput& standardInput) : standardInput_(standardInput) {}
    void Begin(int keyFd) { keyFd_ = keyFd; }

    InputWait Next(Key& key);
    // Whether a key is typed ahead, so that Next would not wait.
    bool Ready();
    // Drops every key typed so far.
    void Discard();

private:
    InputWait SettleAtEnd(Key& key);

    int keyFd_ = -1;
    StreamInput& standardInput_;
    KeyDecoder decoder_;
    long long lastByteNs_ = 0;
};

}  // namespace linechop
