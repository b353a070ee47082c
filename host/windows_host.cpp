// The Windows console host: the grid by ConsoleScreen, keys by ConsoleKeys,
// Ctrl-C and the console's other events by the control handler, the clock
// of host_clock.  With standard output not the console nothing is drawn:
// the console writes a stream and direct video reaches only memory.  With
// standard input not the console, keys still come from the console where
// the process has one (CONIN$), else from the bytes of standard input.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "host/windows_host.h"

#include <windows.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "host/bell_budget.h"
#include "host/file_calls.h"
#include "host/held_errors.h"
#include "host/host_clock.h"
#include "host/key_decoder.h"
#include "host/key_hint.h"
#include "host/system_host.h"
#include "host/windows_command_line.h"
#include "host/windows_console_input.h"
#include "host/windows_console_output.h"
#include "host/windows_console_restore.h"
#include "host/windows_control_events.h"

namespace linechop {
namespace {

constexpr long long kFrameIntervalNs = 33'000'000;  // about 30 frames a second
constexpr DWORD kAnimationPauseMs = 30;

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != FALSE;
}

HANDLE OpenConsole(const wchar_t* name) {
    HANDLE handle = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

class RealWindowsConsoleHost final : public WindowsConsoleHost {
public:
    explicit RealWindowsConsoleHost(std::string typedCommandLine) : typedCommandLine_(std::move(typedCommandLine)) {}
    ~RealWindowsConsoleHost() override { Finish(); }

    bool Begin(std::string& failure);

    void present(const Screen& screen, const CursorView& cursor, PresentReason why) override;
    KeyStatus readKey(Key& key) override;
    bool keyReady() override { return haveConsoleKeys_ && keys_.Ready(); }
    void discardTypeahead() override {
        if (haveConsoleKeys_) keys_.Discard();
    }
    void setLineEditorReading(bool reading) override {
        editorReading_ = reading;
        if (haveConsoleKeys_) keys_.SetLineEditorReading(reading);
    }
    int readStandardInput() override;
    void writeStandardOutput(std::string_view bytes) override {
        WriteToStream(1, bytes);
        NoteStreamWritten(hint_, bytes, editorReading_);
    }
    void writeStandardError(std::string_view bytes) override { WriteOrHoldError(errors_, bytes); }
    bool standardInputIsConsole() const override { return stdinConsole_; }
    bool standardOutputIsConsole() const override { return stdoutConsole_; }
    std::string_view typedCommandLine() const override { return typedCommandLine_; }
    std::uint32_t tickCount() override { return static_cast<std::uint32_t>(BiosTicks(clock_)); }
    void sleepUntilNextTick() override;
    TimeOfDay timeOfDay() override { return LocalTimeOfDay(); }
    void beep() override;
    int pendingSignal() override { return NotedTerminationSignal(); }
    void Finish() override;

private:
    // What the console needs while the run waits: blinking cells turned,
    // the grid drawn again after a resize.
    void ServiceScreen();
    KeyStatus KeyFromStandardInput(Key& key);

    std::string typedCommandLine_;
    bool stdinConsole_ = false;
    bool stdoutConsole_ = false;
    bool render_ = false;
    bool finished_ = false;
    HANDLE ownInput_ = nullptr;  // CONIN$, opened when standard input is not the console
    HANDLE bellOutput_ = nullptr;
    HANDLE ownOutput_ = nullptr;
    bool haveConsoleKeys_ = false;
    ConsoleKeys keys_;
    ConsoleScreen screen_;
    KeyDecoder streamKeys_;  // keys from the bytes of standard input
    std::array<char, 4096> input_{};
    std::size_t inputPos_ = 0, inputLength_ = 0;
    bool inputEnded_ = false;
    long long lastFrameNs_ = LLONG_MIN / 2;
    const TickClock clock_ = TickClockFromEnvironment();
    BellBudget bells_;
    KeyHint hint_;                // with the screen elsewhere, the console says which question waits
    bool editorReading_ = false;  // what is written now is the line editor's echo, not a question
    HeldErrors errors_;           // standard error held while the screen is drawn where it would go
};

bool RealWindowsConsoleHost::Begin(std::string& failure) {
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE), out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    stdinConsole_ = IsConsole(in);
    stdoutConsole_ = IsConsole(out);
    render_ = stdoutConsole_;
    InstallTerminationHandlers();
    InstallCrashRestore();
    if (render_ && !screen_.Begin(out, failure)) return false;
    bellOutput_ = render_ ? out : (ownOutput_ = OpenConsole(L"CONOUT$"));
    HANDLE keyInput = stdinConsole_ ? in : (ownInput_ = OpenConsole(L"CONIN$"));
    haveConsoleKeys_ = keyInput != nullptr && keys_.Begin(keyInput);
    hint_.wanted = !render_ && haveConsoleKeys_ && IsConsole(::GetStdHandle(STD_ERROR_HANDLE));
    errors_.holding = render_ && IsConsole(::GetStdHandle(STD_ERROR_HANDLE));
    return true;
}

void RealWindowsConsoleHost::Finish() {
    if (finished_) return;
    finished_ = true;
    keys_.End();
    screen_.End();
    RestoreConsoleAsFound();
    if (ownInput_ != nullptr) ::CloseHandle(ownInput_);
    if (ownOutput_ != nullptr) ::CloseHandle(ownOutput_);
    NoteConsoleGivenBack();
    ReleaseHeldErrors(errors_);
}

void RealWindowsConsoleHost::ServiceScreen() {
    if (render_) screen_.ServiceBlink();
}

void RealWindowsConsoleHost::present(const Screen& screen, const CursorView& cursor, PresentReason why) {
    if (!render_) return;
    const long long now = CoarseMonotonicNs();
    if (why == PresentReason::Progress && now - lastFrameNs_ < kFrameIntervalNs) return;
    screen_.ServiceBlink();
    screen_.Show(screen, cursor);
    lastFrameNs_ = now;
    // An animation's frame stays a moment, so that it is seen.
    if (why == PresentReason::Frame) ::Sleep(kAnimationPauseMs);
}

void RealWindowsConsoleHost::sleepUntilNextTick() {
    const std::uint64_t start = BiosTicks(clock_);
    while (!SleepPastTick(clock_, start)) {
        if (pendingSignal() != 0) return;
    }
    ServiceScreen();
}

KeyStatus RealWindowsConsoleHost::readKey(Key& key) {
    if (!haveConsoleKeys_) return KeyFromStandardInput(key);
    if (hint_.due && !keys_.Ready()) WriteToStream(2, TakeKeyHint(hint_));
    for (;;) {
        if (pendingSignal() != 0) return KeyStatus::Signal;
        ServiceScreen();
        const int blinkMs = render_ ? screen_.MillisecondsToBlink() : -1;
        switch (keys_.Next(key, blinkMs)) {
            case KeyWait::Key: NoteKeyRead(hint_); return KeyStatus::Key;
            case KeyWait::Resized: screen_.Redraw(); break;
            case KeyWait::TimedOut:
            case KeyWait::Woken: break;
        }
    }
}

// No console to read keys from: the bytes of standard input, decoded as a
// terminal's (a stream has no pauses to time, so a lone Esc is Esc).
KeyStatus RealWindowsConsoleHost::KeyFromStandardInput(Key& key) {
    for (;;) {
        if (pendingSignal() != 0) return KeyStatus::Signal;
        switch (streamKeys_.Next(key, kEscapeTimeoutMs)) {
            case Decoded::Key:
            case Decoded::Refused: return KeyStatus::Key;
            case Decoded::Partial:
            case Decoded::Empty: break;
        }
        const int byte = readStandardInput();
        if (byte < 0) {
            if (pendingSignal() != 0) return KeyStatus::Signal;
            if (streamKeys_.Empty()) return KeyStatus::NoKeyboard;
            continue;
        }
        const char c = static_cast<char>(byte);
        streamKeys_.Feed(std::string_view(&c, 1));
        if (streamKeys_.Next(key, 0) == Decoded::Key) return KeyStatus::Key;
    }
}

int RealWindowsConsoleHost::readStandardInput() {
    if (inputPos_ < inputLength_) return static_cast<unsigned char>(input_[inputPos_++]);
    if (inputEnded_) return -1;
    const long got = ReadSome(0, reinterpret_cast<std::uint8_t*>(input_.data()), input_.size());
    if (got <= 0) {
        // A read cut short by Ctrl-C is no end: the caller sees the signal.
        if (pendingSignal() == 0) inputEnded_ = true;
        return -1;
    }
    inputPos_ = 0;
    inputLength_ = static_cast<std::size_t>(got);
    return static_cast<unsigned char>(input_[inputPos_++]);
}

void RealWindowsConsoleHost::beep() {
    if (bellOutput_ == nullptr || !TakeBell(bells_, CoarseMonotonicNs())) return;
    DWORD written = 0;
    ::WriteConsoleW(bellOutput_, L"\a", 1, &written, nullptr);
}

}  // namespace

std::unique_ptr<WindowsConsoleHost> WindowsConsoleHost::Start(std::string& failure, std::string typedCommandLine) {
    auto host = std::make_unique<RealWindowsConsoleHost>(std::move(typedCommandLine));
    if (!host->Begin(failure)) return nullptr;
    return host;
}

std::vector<std::string> ProgramArguments(int, char**) {
    const wchar_t* line = ::GetCommandLineW();
    const std::wstring_view wide = line != nullptr ? line : L"";
    return ArgumentsOfCommandLine(std::u16string(wide.begin(), wide.end()));
}

std::unique_ptr<Host> StartSystemHost(std::string& failure, std::string typedCommandLine) {
    return WindowsConsoleHost::Start(failure, std::move(typedCommandLine));
}

}  // namespace linechop
