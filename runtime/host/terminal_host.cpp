// The terminal host.  The terminal is put in raw mode and cleared once; the
// 80 x 25 grid is drawn at its top-left, each frame sending only the cells
// that changed (the writer remembers where the terminal's cursor is and which
// colours it writes in) in one write.  Keys are read from the terminal and
// decoded by KeyDecoder.  With standard output not a terminal nothing is
// drawn: the console writes a stream and direct video reaches only memory.
#include "runtime/host/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "runtime/host/cp437.h"
#include "runtime/host/host_files.h"
#include "runtime/host/key_decoder.h"
#include "runtime/host/signals.h"

namespace linechop {
namespace {

constexpr std::uint64_t kTickNumerator = 1193182;  // ticks a second = 1193182 / 65536
constexpr std::uint64_t kTickDenominator = 65536;
constexpr long long kFrameIntervalNs = 33'000'000;  // about 30 frames a second
constexpr long kAnimationPauseNs = 30'000'000;
constexpr int kMinimumColumns = 80;
constexpr int kMinimumRows = 24;
constexpr std::size_t kGridBytes = static_cast<std::size_t>(kRows * kColumns * 2);

// The PC's colour numbers in the terminal's order (PC 1 is blue, terminal 1 red).
constexpr std::array<int, 8> kTerminalColour = {0, 4, 2, 6, 1, 5, 3, 7};

long long NowNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// A closed or broken stream (the terminal gone) loses the rest; a terminating
// signal ends every wait on one.
void WriteAll(int fd, std::string_view bytes) { WriteToStream(fd, bytes); }

// The terminal's size, false when it cannot be told (some ptys report 0 x 0).
bool TerminalSize(int fd, int& rows, int& columns) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

// No echo, no line buffering, no signal keys, no flow control, no CR/LF
// translation: every key arrives as its bytes.
termios RawMode(termios t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

// Select graphic rendition for a cell attribute: blink, foreground 0..15
// (8..15 as the bright colours), background 0..7.
void AppendAttribute(std::string& out, std::uint8_t attribute) {
    const int foreground = attribute & 15;
    const int background = (attribute >> 4) & 7;
    out += "\x1b[0;";
    if (attribute & 0x80) out += "5;";
    out += std::to_string((foreground < 8 ? 30 : 90) + kTerminalColour[foreground & 7]);
    out += ';';
    out += std::to_string(40 + kTerminalColour[background]);
    out += 'm';
}

class RealTerminalHost final : public TerminalHost {
public:
    ~RealTerminalHost() override { Finish(); }

    bool Begin(std::string& failure);

    void present(const Screen& screen, const CursorView& cursor, PresentReason why) override;
    KeyStatus readKey(Key& key) override;
    bool keyReady() override;
    void discardTypeahead() override;
    int readStandardInput() override;
    void writeStandardOutput(std::string_view bytes) override { WriteAll(1, bytes); }
    bool standardInputIsConsole() const override { return stdinTerminal_; }
    bool standardOutputIsConsole() const override { return stdoutTerminal_; }
    std::uint32_t tickCount() override { return static_cast<std::uint32_t>(Ticks()); }
    void sleepUntilNextTick() override;
    TimeOfDay timeOfDay() override;
    void beep() override {
        if (controlFd_ >= 0) WriteAll(controlFd_, "\a");
    }
    int pendingSignal() override { return NotedTerminationSignal(); }
    void Finish() override;

private:
    static std::uint64_t Ticks();
    std::string RestoreBytes() const;
    void ArmRestore();
    void Render();
    void MoveTo(std::string& out, int row, int column);
    void ServiceResize();
    int ReadInputByte();
    KeyStatus SettleAtEnd(Key& key);

    bool stdinTerminal_ = false;
    bool stdoutTerminal_ = false;
    bool render_ = false;      // standard output is a terminal: the grid is drawn
    bool finished_ = false;

    // Keys: a terminal (standard input, or the controlling terminal), else
    // the bytes of standard input.
    int keyFd_ = -1;
    bool ownKeyFd_ = false;
    bool rawSet_ = false;
    termios saved_{};
    int controlFd_ = -1;       // where modes, beeps and the restore go
    KeyDecoder decoder_;
    long long lastByteNs_ = 0;

    // Standard input read as bytes (the line editor's redirected input, and
    // the keys when there is no terminal at all).
    std::array<char, 4096> input_{};
    std::size_t inputPos_ = 0, inputLength_ = 0;
    bool inputEnded_ = false;

    // The frame asked for, and what the terminal shows.
    std::array<std::uint8_t, kGridBytes> wanted_{};
    CursorView wantedCursor_;
    bool haveWanted_ = false;
    std::array<std::uint8_t, kGridBytes> shown_{};
    bool shownValid_ = false;
    bool clearFirst_ = false;
    int terminalRows_ = kRows, terminalColumns_ = kColumns;
    int cursorRow_ = 0, cursorColumn_ = 0;  // the terminal's cursor; 0: not known
    int attribute_ = -1;                    // the colours the terminal writes in; -1: not known
    bool cursorShown_ = false;
    CursorShape shape_ = CursorShape::Hidden;
    bool shapeChanged_ = false;
    long long lastFrameNs_ = LLONG_MIN / 2;
};

bool RealTerminalHost::Begin(std::string& failure) {
    stdinTerminal_ = ::isatty(0) == 1;
    stdoutTerminal_ = ::isatty(1) == 1;
    render_ = stdoutTerminal_;
    if (render_) {
        int rows = 0, columns = 0;
        if (TerminalSize(1, rows, columns)) {
            if (columns < kMinimumColumns || rows < kMinimumRows) {
                failure = "terminal too small: " + std::to_string(columns) + " x " + std::to_string(rows) +
                          ", needs at least " + std::to_string(kMinimumColumns) + " x " +
                          std::to_string(kMinimumRows);
                return false;
            }
            terminalRows_ = rows;
            terminalColumns_ = columns;
        }
    }
    InstallTerminationHandlers();
    InstallCrashHandlers();
    if (render_) InstallResizeHandler();

    if (stdinTerminal_) {
        keyFd_ = 0;
    } else {
        int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            keyFd_ = fd;
            ownKeyFd_ = true;
        }
    }
    controlFd_ = render_ ? 1 : keyFd_;
    if (keyFd_ >= 0 && tcgetattr(keyFd_, &saved_) == 0) {
        rawSet_ = true;
        ArmRestore();
        termios raw = RawMode(saved_);
        tcsetattr(keyFd_, TCSANOW, &raw);
    } else {
        ArmRestore();
    }
    // Keypad keys as SS3 sequences, Alt as an ESC prefix; the cursor hidden,
    // the screen cleared once.
    std::string start = "\x1b[?1h\x1b=\x1b[?1036h";
    if (render_) start += "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
    if (controlFd_ >= 0) WriteAll(controlFd_, start);
    return true;
}

std::string RealTerminalHost::RestoreBytes() const {
    std::string out = "\x1b[0m\x1b[?1l\x1b>\x1b[?1036l";
    if (render_) {
        if (shapeChanged_) out += "\x1b[0 q";
        out += "\x1b[?25h";
    }
    return out;
}

void RealTerminalHost::ArmRestore() {
    ArmCrashRestore(controlFd_, RestoreBytes(), rawSet_ ? keyFd_ : -1, rawSet_ ? &saved_ : nullptr);
}

void RealTerminalHost::Finish() {
    if (finished_) return;
    finished_ = true;
    DisarmCrashRestore();
    if (controlFd_ >= 0) WriteAll(controlFd_, RestoreBytes());
    if (rawSet_) tcsetattr(keyFd_, TCSANOW, &saved_);
    if (ownKeyFd_) ::close(keyFd_);
}

std::uint64_t RealTerminalHost::Ticks() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t scaled = static_cast<std::uint64_t>(ts.tv_sec) * kTickNumerator +
                                 static_cast<std::uint64_t>(ts.tv_nsec) * kTickNumerator / 1'000'000'000ULL;
    return scaled / kTickDenominator;
}

void RealTerminalHost::sleepUntilNextTick() {
    const std::uint64_t start = Ticks();
    // Tick t + 1 begins at (t + 1) x 65536 / 1193182 seconds.
    const std::uint64_t units = (start + 1) * kTickDenominator;
    timespec until{};
    until.tv_sec = static_cast<time_t>(units / kTickNumerator);
    until.tv_nsec = static_cast<long>(((units % kTickNumerator) * 1'000'000'000ULL + kTickNumerator - 1) / kTickNumerator);
    if (until.tv_nsec >= 1'000'000'000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1'000'000'000L;
    }
    while (Ticks() == start) {
        int result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        if (result == EINTR) {
            ServiceResize();
            if (pendingSignal() != 0) return;
        } else if (result != 0) {
            return;
        }
    }
}

TimeOfDay RealTerminalHost::timeOfDay() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 10'000'000)};
}

void RealTerminalHost::present(const Screen& screen, const CursorView& cursor, PresentReason why) {
    if (!render_) return;
    ServiceResize();
    const long long now = NowNs(CLOCK_MONOTONIC_COARSE);
    if (why == PresentReason::Progress && now - lastFrameNs_ < kFrameIntervalNs) return;
    std::memcpy(wanted_.data(), screen.memory.data(), kGridBytes);
    wantedCursor_ = cursor;
    haveWanted_ = true;
    Render();
    lastFrameNs_ = now;
    if (why == PresentReason::Frame) {
        // An animation's frame stays a moment, so that it is seen.
        timespec pause{0, kAnimationPauseNs};
        nanosleep(&pause, nullptr);
    }
}

void RealTerminalHost::MoveTo(std::string& out, int row, int column) {
    if (cursorRow_ == row && cursorColumn_ == column) return;
    out += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
    cursorRow_ = row;
    cursorColumn_ = column;
}

void RealTerminalHost::Render() {
    std::string out;
    if (clearFirst_) {
        out += "\x1b[0m\x1b[H\x1b[2J";
        clearFirst_ = false;
        shownValid_ = false;
        attribute_ = -1;
        cursorRow_ = cursorColumn_ = 0;
    }
    const int rows = std::min(kRows, terminalRows_);
    const int columns = std::min(kColumns, terminalColumns_);
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            const std::size_t i = Screen::offset(row, column);
            const std::uint8_t character = wanted_[i];
            const std::uint8_t attribute = wanted_[i + 1];
            if (shownValid_ && shown_[i] == character && shown_[i + 1] == attribute) continue;
            MoveTo(out, row, column);
            if (attribute != attribute_) {
                AppendAttribute(out, attribute);
                attribute_ = attribute;
            }
            AppendGlyphUtf8(out, character);
            shown_[i] = character;
            shown_[i + 1] = attribute;
            // After the terminal's last column its cursor waits to wrap: not known.
            if (column >= terminalColumns_) cursorRow_ = cursorColumn_ = 0;
            else ++cursorColumn_;
        }
    }
    shownValid_ = true;

    const CursorView& cursor = wantedCursor_;
    const bool inside = cursor.row <= terminalRows_ && cursor.column <= terminalColumns_;
    if (cursor.shape != CursorShape::Hidden && inside) {
        if (cursor.shape != shape_) {
            out += cursor.shape == CursorShape::Underline ? "\x1b[3 q" : "\x1b[1 q";
            shape_ = cursor.shape;
            if (!shapeChanged_) {
                shapeChanged_ = true;
                ArmRestore();
            }
        }
        MoveTo(out, cursor.row, cursor.column);
        if (!cursorShown_) out += "\x1b[?25h";
        cursorShown_ = true;
    } else {
        if (cursorShown_) out += "\x1b[?25l";
        cursorShown_ = false;
        // Hidden, it still stands where the console's cursor is, so that
        // whatever comes after the program continues there.
        MoveTo(out, std::min(cursor.row, terminalRows_), std::min(cursor.column, terminalColumns_));
    }
    WriteAll(1, out);
}

void RealTerminalHost::ServiceResize() {
    if (!TakeResizeNote()) return;
    int rows = 0, columns = 0;
    if (TerminalSize(1, rows, columns)) {
        terminalRows_ = rows;
        terminalColumns_ = columns;
    }
    clearFirst_ = true;
    if (haveWanted_) Render();
}

int RealTerminalHost::ReadInputByte() {
    while (inputPos_ >= inputLength_) {
        if (inputEnded_) return -1;
        ssize_t n = ::read(0, input_.data(), input_.size());
        if (n > 0) {
            inputPos_ = 0;
            inputLength_ = static_cast<std::size_t>(n);
            break;
        }
        if (n < 0 && errno == EINTR) {
            if (pendingSignal() != 0) return -1;
            ServiceResize();
            continue;
        }
        inputEnded_ = true;
        return -1;
    }
    return static_cast<unsigned char>(input_[inputPos_++]);
}

int RealTerminalHost::readStandardInput() { return ReadInputByte(); }

// The input ended: what is held becomes a key (or a refused key); then no more.
KeyStatus RealTerminalHost::SettleAtEnd(Key& key) {
    if (pendingSignal() != 0) return KeyStatus::Signal;
    if (decoder_.Next(key, INT_MAX) != Decoded::Empty) return KeyStatus::Key;
    return KeyStatus::NoKeyboard;
}

KeyStatus RealTerminalHost::readKey(Key& key) {
    for (;;) {
        if (pendingSignal() != 0) return KeyStatus::Signal;
        ServiceResize();
        int quietMs = 0;
        if (!decoder_.Empty()) {
            long long quiet = (NowNs(CLOCK_MONOTONIC) - lastByteNs_) / 1'000'000;
            quietMs = static_cast<int>(std::min<long long>(quiet, INT_MAX));
        }
        const Decoded decoded = decoder_.Next(key, quietMs);
        if (decoded == Decoded::Key || decoded == Decoded::Refused) return KeyStatus::Key;

        if (keyFd_ < 0) {  // no terminal: the bytes of standard input, to their end
            int byte = ReadInputByte();
            if (byte < 0) return SettleAtEnd(key);
            const char c = static_cast<char>(byte);
            decoder_.Feed(std::string_view(&c, 1));
            lastByteNs_ = NowNs(CLOCK_MONOTONIC);
            continue;
        }

        pollfd wait{keyFd_, POLLIN, 0};
        const int timeoutMs = decoded == Decoded::Partial ? std::max(1, kEscapeTimeoutMs - quietMs) : -1;
        const int ready = ::poll(&wait, 1, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return SettleAtEnd(key);
        }
        if (ready == 0) continue;  // the timeout: the next round settles what is held
        char bytes[256];
        const ssize_t n = ::read(keyFd_, bytes, sizeof bytes);
        if (n > 0) {
            decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)));
            lastByteNs_ = NowNs(CLOCK_MONOTONIC);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return SettleAtEnd(key);  // the terminal is gone
    }
}

bool RealTerminalHost::keyReady() {
    if (!decoder_.Empty()) return true;
    if (keyFd_ < 0) return inputPos_ < inputLength_;
    pollfd wait{keyFd_, POLLIN, 0};
    return ::poll(&wait, 1, 0) > 0 && (wait.revents & POLLIN);
}

void RealTerminalHost::discardTypeahead() {
    decoder_.Clear();
    if (keyFd_ >= 0) tcflush(keyFd_, TCIFLUSH);
}

}  // namespace

std::unique_ptr<TerminalHost> TerminalHost::Start(std::string& failure) {
    auto host = std::make_unique<RealTerminalHost>();
    if (!host->Begin(failure)) return nullptr;
    return host;
}

}  // namespace linechop
