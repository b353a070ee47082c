#include "host/terminal_input.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string_view>

#include "host/host_clock.h"
#include "host/signals.h"

namespace linechop {
namespace {

constexpr long long kEscapeTimeoutNs = static_cast<long long>(kEscapeTimeoutMs) * 1'000'000;

// As the terminal's driver sends them: to the whole foreground job when this
// process is in it (a pipeline stops as one), else to this process alone.
void SendJobControlSignal(int terminalFd, int signalNumber) {
    const pid_t group = ::tcgetpgrp(terminalFd);
    if (group > 0 && group == ::getpgrp()) ::kill(0, signalNumber);
    else ::kill(::getpid(), signalNumber);
}

void Wake(int eventFd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(eventFd, &one, sizeof one);
}

void Drain(int eventFd) {
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t ignored = ::read(eventFd, &count, sizeof count);
}

}  // namespace

int JobControlSignal(unsigned char byte) {
    switch (byte) {
        case 0x03: return SIGINT;   // Ctrl-C
        case 0x1C: return SIGQUIT;  // Ctrl-backslash
        case 0x1A: return SIGTSTP;  // Ctrl-Z
        default: return 0;
    }
}

InputWait StreamInput::Next(int& byte) {
    while (pos_ >= length_) {
        if (ended_) return InputWait::Ended;
        // A signal noted just before the read began ends the wait as well.
        if (const int wake = SignalWakeFd(); wake >= 0) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake, POLLIN, 0}};
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR) return InputWait::Interrupted;
            if (ready > 0 && fds[1].revents != 0) {
                Drain(wake);
                return InputWait::Interrupted;
            }
        }
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n > 0) {
            pos_ = 0;
            length_ = static_cast<std::size_t>(n);
            break;
        }
        if (n < 0 && errno == EINTR) return InputWait::Interrupted;
        ended_ = true;
        return InputWait::Ended;
    }
    byte = static_cast<unsigned char>(buffer_[pos_++]);
    return InputWait::Done;
}

void KeyInput::Begin(int keyFd) {
    keyFd_ = keyFd;
    if (keyFd_ < 0) return;
    bytesCame_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stopReader_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (bytesCame_ < 0 || stopReader_ < 0) return;  // no reader: the waits read the terminal
    SetSignalWakeFd(bytesCame_);
    // The reader takes no signal the program's thread handles; SIGTTIN and
    // SIGTTOU stay open to it, so that reading from the background stops the
    // process as it would any program (blocked, the read would fail instead).
    sigset_t all, before;
    sigfillset(&all);
    for (int open : {SIGTTIN, SIGTTOU, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&all, open);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    readerRunning_ = pthread_create(&reader_, nullptr, ReaderMain, this) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void KeyInput::End() {
    SetSignalWakeFd(-1);
    if (readerRunning_) {
        Wake(stopReader_);
        pthread_join(reader_, nullptr);
        readerRunning_ = false;
    }
    for (int* fd : {&bytesCame_, &stopReader_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (keyFd_ >= 0) {
        Discard();
        keyFd_ = -1;
    }
}

void* KeyInput::ReaderMain(void* self) {
    static_cast<KeyInput*>(self)->ReadTerminal();
    return nullptr;
}

// One read of the terminal: its bytes queued with the time they came, the
// job-control keys among them acted on.  False once the terminal has ended.
// The reader wakes the program's thread if it waits.
bool KeyInput::TakeTerminalBytes(bool wakeWaiter) {
    char buffer[256];
    const ssize_t n = ::read(keyFd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    const long long now = MonotonicNs();
    int signals[sizeof buffer];
    std::size_t signalCount = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (n <= 0) ended_ = true;
        for (ssize_t i = 0; i < n; ++i) {
            const int signalNumber = lineEditorReading_ ? 0 : JobControlSignal(static_cast<unsigned char>(buffer[i]));
            if (signalNumber != 0) signals[signalCount++] = signalNumber;
            else bytes_.push_back({buffer[i], now});
        }
    }
    // The signals before the wake: the woken wait looks at them.
    for (std::size_t i = 0; i < signalCount; ++i) SendJobControlSignal(keyFd_, signals[i]);
    if (wakeWaiter) Wake(bytesCame_);
    return n > 0;
}

void KeyInput::ReadTerminal() {
    for (;;) {
        pollfd fds[2] = {{keyFd_, POLLIN, 0}, {stopReader_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents != 0 && !TakeTerminalBytes(true)) return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    Wake(bytesCame_);
}

// Waits for the reader's next bytes (or, with no reader, reads them) for at
// most timeoutMs (-1: no limit).  A signal ends the wait too.
void KeyInput::WaitForBytes(int timeoutMs) {
    pollfd wait{readerRunning_ ? bytesCame_ : keyFd_, POLLIN, 0};
    const int ready = ::poll(&wait, 1, timeoutMs);
    if (ready < 0 && errno != EINTR && errno != EAGAIN) {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        return;
    }
    if (ready <= 0) return;
    if (readerRunning_) Drain(bytesCame_);
    else TakeTerminalBytes(false);
}

InputWait KeyInput::NextFromStandardInput(Key& key) {
    for (;;) {
        const Decoded decoded = decoder_.Next(key, 0);
        if (decoded == Decoded::Key || decoded == Decoded::Refused) return InputWait::Done;
        int byte = 0;
        const InputWait got = standardInput_.Next(byte);
        if (got == InputWait::Interrupted) return got;
        if (got == InputWait::Ended) {
            // What is held becomes a key (or a refused key); then no more.
            return decoder_.Next(key, INT_MAX) != Decoded::Empty ? InputWait::Done : InputWait::Ended;
        }
        const char c = static_cast<char>(byte);
        decoder_.Feed(std::string_view(&c, 1));
    }
}

InputWait KeyInput::Next(Key& key) {
    if (keyFd_ < 0) return NextFromStandardInput(key);
    for (;;) {
        const Decoded decoded = decoder_.Next(key, 0);
        if (decoded == Decoded::Key || decoded == Decoded::Refused) return InputWait::Done;
        // The decoder is fed one byte at a time, so that a sequence begun is
        // decided by the time its next byte came, not the time it is read.
        bool timedOut = false, fed = false, ended = false;
        TimedByte next{};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!bytes_.empty()) {
                next = bytes_.front();
                if (decoded == Decoded::Partial && next.atNs - lastFedNs_ >= kEscapeTimeoutNs) {
                    timedOut = true;
                } else {
                    bytes_.pop_front();
                    fed = true;
                }
            }
            ended = ended_;
        }
        if (timedOut) {
            decoder_.Next(key, kEscapeTimeoutMs);
            return InputWait::Done;
        }
        if (fed) {
            decoder_.Feed(std::string_view(&next.byte, 1));
            lastFedNs_ = next.atNs;
            continue;
        }
        int timeoutMs = -1;
        if (decoded == Decoded::Partial) {
            const long long quietNs = MonotonicNs() - lastFedNs_;
            if (quietNs >= kEscapeTimeoutNs || ended) {
                decoder_.Next(key, INT_MAX);
                return InputWait::Done;
            }
            timeoutMs = static_cast<int>((kEscapeTimeoutNs - quietNs) / 1'000'000) + 1;
        } else if (ended) {
            return InputWait::Ended;
        }
        // Woken: the caller looks for signals and a resize before the next round.
        WaitForBytes(timeoutMs);
        return InputWait::Interrupted;
    }
}

bool KeyInput::Ready() {
    if (!decoder_.Empty()) return true;
    if (keyFd_ < 0) return standardInput_.Ready();
    if (!readerRunning_) {
        pollfd wait{keyFd_, POLLIN, 0};
        if (::poll(&wait, 1, 0) > 0 && (wait.revents & POLLIN)) TakeTerminalBytes(false);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return !bytes_.empty();
}

void KeyInput::Discard() {
    decoder_.Clear();
    if (keyFd_ < 0) return;
    tcflush(keyFd_, TCIFLUSH);
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.clear();
}

void KeyInput::SetLineEditorReading(bool reading) {
    int signals[8];
    std::size_t signalCount = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lineEditorReading_ == reading) return;
        lineEditorReading_ = reading;
        if (reading) return;
        // Typed while the editor read and left for what comes after it: they
        // act now.
        for (auto it = bytes_.begin(); it != bytes_.end();) {
            const int signalNumber = JobControlSignal(static_cast<unsigned char>(it->byte));
            if (signalNumber == 0) {
                ++it;
                continue;
            }
            if (signalCount < sizeof signals / sizeof signals[0]) signals[signalCount++] = signalNumber;
            it = bytes_.erase(it);
        }
    }
    for (std::size_t i = 0; i < signalCount; ++i) SendJobControlSignal(keyFd_, signals[i]);
}

}  // namespace linechop
