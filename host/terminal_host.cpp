// The terminal host: the terminal in raw mode, cleared once, the grid drawn
// by FrameWriter, keys from KeyInput, the clock of host_clock.  With standard
// output not a terminal nothing is drawn: the console writes a stream and
// direct video reaches only memory.
#include "host/terminal_host.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

#include "host/bell_budget.h"
#include "host/file_calls.h"
#include "host/held_errors.h"
#include "host/host_clock.h"
#include "host/key_hint.h"
#include "host/signals.h"
#include "host/system_host.h"
#include "host/terminal_caps.h"
#include "host/terminal_input.h"
#include "host/terminal_output.h"

namespace linechop {
namespace {

constexpr long long kFrameIntervalNs = 33'000'000;  // about 30 frames per second
constexpr long kAnimationPauseNs = 30'000'000;
constexpr int kMinimumColumns = 80;
constexpr int kMinimumRows = 24;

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

class RealTerminalHost final : public TerminalHost {
public:
    ~RealTerminalHost() override { Finish(); }

    explicit RealTerminalHost(std::string typedCommandLine) : typedCommandLine_(std::move(typedCommandLine)) {}

    bool Begin(std::string& failure);

    void present(const Screen& screen, const CursorView& cursor, PresentReason why) override;
    KeyStatus readKey(Key& key) override;
    bool keyReady() override { return keys_.Ready(); }
    void discardTypeahead() override { keys_.Discard(); }
    void setLineEditorReading(bool reading) override {
        editorReading_ = reading;
        keys_.SetLineEditorReading(reading);
    }
    int readStandardInput() override;
    void writeStandardOutput(std::string_view bytes) override;
    void writeStandardError(std::string_view bytes) override { WriteOrHoldError(errors_, bytes); }
    bool standardInputIsConsole() const override { return stdinTerminal_; }
    bool standardOutputIsConsole() const override { return stdoutTerminal_; }
    std::string_view typedCommandLine() const override { return typedCommandLine_; }
    std::uint32_t tickCount() override { return static_cast<std::uint32_t>(BiosTicks(clock_)); }
    void sleepUntilNextTick() override;
    TimeOfDay timeOfDay() override { return LocalTimeOfDay(); }
    void beep() override;
    int pendingSignal() override { return NotedTerminationSignal(); }
    void Finish() override;

private:
    std::string RestoreBytes() const;
    std::string TakeBytes() const;
    void ArmRestore();
    void ServiceResize();

    std::string typedCommandLine_;
    bool stdinTerminal_ = false;
    bool stdoutTerminal_ = false;
    bool render_ = false;  // standard output is a terminal: the grid is drawn
    bool finished_ = false;
    const TickClock clock_ = TickClockFromEnvironment();

    // Keys: a terminal (standard input, or the controlling terminal), else
    // the bytes of standard input.
    int keyFd_ = -1;
    bool ownKeyFd_ = false;
    bool rawSet_ = false;
    termios saved_{};  // the terminal's settings as found
    termios raw_{};
    int controlFd_ = -1;  // where modes, beeps and the restore go
    StreamInput standardInput_{0};
    KeyInput keys_{standardInput_};

    FrameWriter frames_;
    GlyphSet glyphs_ = GlyphSet::Utf8;
    bool shapeArmed_ = false;  // the restore puts the cursor's shape back
    int terminalRows_ = kRows, terminalColumns_ = kColumns;
    long long lastFrameNs_ = LLONG_MIN / 2;
    BellBudget bells_;
    KeyHint hint_;                // with the screen elsewhere, the terminal says which question waits
    bool editorReading_ = false;  // what is written now is the line editor's echo, not a question
    HeldErrors errors_;           // standard error held while the screen is drawn where it would go
};

bool RealTerminalHost::Begin(std::string& failure) {
    stdinTerminal_ = ::isatty(0) == 1;
    stdoutTerminal_ = ::isatty(1) == 1;
    render_ = stdoutTerminal_;
    if (render_) {
        failure = CursorPlacementProblem(std::getenv("TERM"));
        if (!failure.empty()) return false;
        glyphs_ = LocaleIsUtf8() ? GlyphSet::Utf8 : GlyphSet::LineDrawing;
        int rows = 0, columns = 0;
        if (TerminalSize(1, rows, columns)) {
            if (columns < kMinimumColumns || rows < kMinimumRows) {
                failure = "terminal too small: " + std::to_string(columns) + " x " + std::to_string(rows) +
                          ", needs at least " + std::to_string(kMinimumColumns) + " x " + std::to_string(kMinimumRows);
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
    hint_.wanted = !render_ && keyFd_ >= 0 && ::isatty(2) == 1;
    if (keyFd_ >= 0 && tcgetattr(keyFd_, &saved_) == 0) {
        rawSet_ = true;
        raw_ = RawMode(saved_);
    }
    ArmRestore();
    if (rawSet_ || render_) InstallStopHandlers();
    if (rawSet_) tcsetattr(keyFd_, TCSANOW, &raw_);
    errors_.holding = (render_ || rawSet_) && ::isatty(2) == 1;
    frames_.Begin(1, terminalRows_, terminalColumns_, glyphs_);
    // The screen cleared once.
    std::string start = TakeBytes();
    if (render_) start += "\x1b[0m\x1b[H\x1b[2J";
    if (controlFd_ >= 0) WriteTerminal(controlFd_, start);
    keys_.Begin(keyFd_);
    return true;
}

std::string RealTerminalHost::RestoreBytes() const {
    std::string out = "\x1b[0m\x1b[?1l\x1b>\x1b[?1036l";
    if (glyphs_ == GlyphSet::LineDrawing) out += "\x1b(B";
    if (render_) {
        if (frames_.ShapeChanged()) out += "\x1b[0 q";
        out += "\x1b[?25h";
    }
    return out;
}

// Keypad keys as SS3 sequences, Alt as an ESC prefix, the cursor hidden.
std::string RealTerminalHost::TakeBytes() const {
    std::string out = "\x1b[?1h\x1b=\x1b[?1036h";
    if (render_) out += "\x1b[?25l";
    return out;
}

void RealTerminalHost::ArmRestore() {
    shapeArmed_ = frames_.ShapeChanged();
    const std::string giveBack = RestoreBytes(), takeAgain = TakeBytes();
    TerminalHandover handover;
    handover.outputFd = controlFd_;
    handover.giveBack = giveBack;
    // Stopped, the shell continues on the terminal's last row.
    if (render_) handover.stopBytes = "\x1b[999;1H";
    handover.takeAgain = takeAgain;
    handover.terminalFd = keyFd_;
    handover.found = rawSet_ ? &saved_ : nullptr;
    handover.raw = rawSet_ ? &raw_ : nullptr;
    ArmTerminalHandover(handover);
}

void RealTerminalHost::Finish() {
    if (finished_) return;
    finished_ = true;
    // Keys typed and not taken are dropped, not left for the shell.
    keys_.End();
    DisarmTerminalHandover();
    // The shell goes on at the start of a line.
    if (controlFd_ >= 0) WriteTerminal(controlFd_, RestoreBytes() + std::string(render_ ? frames_.ToLineStart() : ""));
    if (rawSet_) tcsetattr(keyFd_, TCSAFLUSH, &saved_);
    if (ownKeyFd_) ::close(keyFd_);
    ReleaseHeldErrors(errors_);
}

void RealTerminalHost::sleepUntilNextTick() {
    const std::uint64_t start = BiosTicks(clock_);
    while (!SleepPastTick(clock_, start)) {
        ServiceResize();
        if (pendingSignal() != 0) return;
    }
}

void RealTerminalHost::present(const Screen& screen, const CursorView& cursor, PresentReason why) {
    if (!render_) return;
    ServiceResize();
    const long long now = CoarseMonotonicNs();
    if (why == PresentReason::Progress && now - lastFrameNs_ < kFrameIntervalNs) return;
    frames_.Show(screen, cursor, why == PresentReason::KeyWait);
    if (why == PresentReason::End) frames_.ScrollToCursor();
    if (frames_.ShapeChanged() && !shapeArmed_) ArmRestore();
    lastFrameNs_ = now;
    if (why == PresentReason::Frame) {
        // An animation's frame stays a moment, so that it is seen.
        timespec pause{0, kAnimationPauseNs};
        nanosleep(&pause, nullptr);
    }
}

void RealTerminalHost::ServiceResize() {
    if (!TakeResizeNote()) return;
    int rows = 0, columns = 0;
    if (TerminalSize(1, rows, columns)) {
        terminalRows_ = rows;
        terminalColumns_ = columns;
    }
    frames_.Redraw(terminalRows_, terminalColumns_);
}

int RealTerminalHost::readStandardInput() {
    for (;;) {
        int byte = 0;
        switch (standardInput_.Next(byte)) {
            case InputWait::Done: return byte;
            case InputWait::Ended: return -1;
            case InputWait::Interrupted:
                if (pendingSignal() != 0) return -1;
                ServiceResize();
                break;
        }
    }
}

void RealTerminalHost::beep() {
    if (TakeBell(bells_, CoarseMonotonicNs()) && controlFd_ >= 0) WriteTerminal(controlFd_, "\a");
}

void RealTerminalHost::writeStandardOutput(std::string_view bytes) {
    WriteToStream(1, bytes);
    NoteStreamWritten(hint_, bytes, editorReading_);
}

KeyStatus RealTerminalHost::readKey(Key& key) {
    if (hint_.due && !keys_.Ready()) WriteToStream(2, TakeKeyHint(hint_));
    for (;;) {
        if (pendingSignal() != 0) return KeyStatus::Signal;
        ServiceResize();
        switch (keys_.Next(key)) {
            case InputWait::Done: NoteKeyRead(hint_); return KeyStatus::Key;
            case InputWait::Ended: return pendingSignal() != 0 ? KeyStatus::Signal : KeyStatus::NoKeyboard;
            case InputWait::Interrupted: break;
        }
    }
}

}  // namespace

std::unique_ptr<TerminalHost> TerminalHost::Start(std::string& failure, std::string typedCommandLine) {
    auto host = std::make_unique<RealTerminalHost>(std::move(typedCommandLine));
    if (!host->Begin(failure)) return nullptr;
    return host;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

std::unique_ptr<Host> StartSystemHost(std::string& failure, std::string typedCommandLine) {
    return TerminalHost::Start(failure, std::move(typedCommandLine));
}

}  // namespace linechop
