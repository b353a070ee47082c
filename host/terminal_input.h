// The terminal host's input: keys from the terminal, and the bytes of
// standard input when it is not the terminal.
//
// A thread of its own reads the terminal the whole run and notes when each
// byte came, so that keys typed while the program waits or works decode as
// they were typed: the lone-Esc timeout goes by the bytes' own times.  The
// same thread acts on the terminal's job-control keys the moment they come
// (Ctrl-C, Ctrl-\ and Ctrl-Z become SIGINT, SIGQUIT and SIGTSTP, sent as the
// terminal's driver would send them), except while the line editor reads the
// keyboard: then they are its keys.
#pragma once

#include <pthread.h>

#include <array>
#include <cstddef>
#include <deque>
#include <mutex>

#include "host/host.h"
#include "host/key_decoder.h"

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

// The signal a terminal byte stands for when it is a job-control key, else 0.
int JobControlSignal(unsigned char byte);

// Keys from a terminal, or (keyFd -1) from the bytes of standard input.
class KeyInput {
public:
    explicit KeyInput(StreamInput& standardInput) : standardInput_(standardInput) {}
    ~KeyInput() { End(); }
    KeyInput(const KeyInput&) = delete;
    KeyInput& operator=(const KeyInput&) = delete;

    // Starts reading the terminal keyFd (-1: none; keys are then the bytes of
    // standard input).
    void Begin(int keyFd);
    // Stops reading; keys not taken are dropped, the terminal's with them.
    void End();

    // The next key; waits for it.
    InputWait Next(Key& key);
    // Whether a key is typed ahead, so that Next would not wait.
    bool Ready();
    // Drops every key typed so far.
    void Discard();
    // Whether the line editor reads the keyboard (its keys are then its own).
    // When it stops, job-control keys typed meanwhile and not taken act.
    void SetLineEditorReading(bool reading);

private:
    struct TimedByte {
        char byte;
        long long atNs;
    };
    static void* ReaderMain(void* self);
    void ReadTerminal();
    bool TakeTerminalBytes(bool wakeWaiter);
    void WaitForBytes(int timeoutMs);
    InputWait NextFromStandardInput(Key& key);

    int keyFd_ = -1;
    StreamInput& standardInput_;
    KeyDecoder decoder_;
    long long lastFedNs_ = 0;  // when the last byte fed to the decoder came

    // Shared with the reader thread.
    std::mutex mutex_;
    std::deque<TimedByte> bytes_;
    bool ended_ = false;
    bool lineEditorReading_ = false;

    int bytesCame_ = -1;   // eventfd: the reader queued bytes (or the terminal ended)
    int stopReader_ = -1;  // eventfd: the reader is to end
    pthread_t reader_{};
    bool readerRunning_ = false;
};

}  // namespace linechop
