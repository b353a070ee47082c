/*
 * Plays the host without a terminal or a real clock, so that a run can be repeated exactly. Keys
 * come from a queue filled at construction, and time is a tick counter that sleepUntilNextTick
 * moves on by one without waiting. Standard input is a given text or a descriptor; output goes to
 * a descriptor or is gathered in memory. Termination signals are looked at only when the options
 * ask for it, and then come before keys and before reads of the input descriptor. ParseKeyScript
 * stands apart from the class and turns a written script into keys of the type the queue holds.
 */
#include "host/sim_host.h"

#include <cstdint>
#include <map>

#include "host/cp437.h"
#include "host/file_calls.h"
#include "host/noted_signal.h"

namespace linechop {
namespace {

// About 18.2065 ticks a second, so one tick lasts about 5.49 hundredths.
constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

// Hundredths of a second since midnight: 01:02:03.04 is 3723 seconds and 4 hundredths, 372304.
long StartHundredths(const TimeOfDay& t) {
    return ((t.hours * 60L + t.minutes) * 60L + t.seconds) * 100L + t.hundredths;
}

// A closed or broken stream (the terminal gone) loses the rest; a terminating
// signal ends every wait on one.
void WriteAll(int fd, std::string_view bytes) { WriteToStream(fd, bytes); }

}  // namespace

// The body reads options_, not options, which has been moved from by then.
SimHost::SimHost(SimOptions options) : options_(std::move(options)) {
    keys_.assign(options_.keys.begin(), options_.keys.end());
    // The fraction of a tick is dropped: noon is 43200 seconds, about 786521.3 ticks, and starts
    // at 786521.
    startTicks_ = static_cast<std::uint32_t>(StartHundredths(options_.startTime) / 100.0 * kTicksPerSecond);
    ticks_ = startTicks_;
}

// Keeps a record of the screen and cursor at each wait for a key or the clock, when recording is
// on; presents for other reasons leave no trace.
void SimHost::present(const Screen& screen, const CursorView& cursor, PresentReason why) {
    if (!options_.recordWaits) return;
    if (why == PresentReason::KeyWait || why == PresentReason::ClockWait) waits_.push_back({why, screen, cursor});
}

// A pending signal is told before a key is taken, so the queue stays as it was. An empty queue is
// reported as NoKeyboard instead of waiting, since nothing here refills it; key is set only when
// KeyStatus::Key is returned.
KeyStatus SimHost::readKey(Key& key) {
    if (int s = pendingSignal(); s != 0) return KeyStatus::Signal;
    if (keys_.empty()) return KeyStatus::NoKeyboard;
    key = keys_.front();
    keys_.pop_front();
    return KeyStatus::Key;
}

// Drops the whole rest of the queue, including keys meant for later prompts.
void SimHost::discardTypeahead() { keys_.clear(); }

// The next byte as 0 to 255, or -1 at the end, on a failed read, on a signal or when there is no
// source.
int SimHost::readStandardInput() {
    // A given text wins over the descriptor, even when it is empty, and is read without a look at
    // signals.
    if (options_.standardInput) {
        if (inputPos_ >= options_.standardInput->size()) return -1;
        // Without the cast a byte of 0xFF could come out as -1 and pass for the end.
        return static_cast<unsigned char>((*options_.standardInput)[inputPos_++]);
    }
    if (options_.standardInputFd < 0 || pendingSignal() != 0) return -1;
    // A read cut short by a terminating signal fails: the run sees the signal.
    std::uint8_t byte = 0;
    return ReadSome(options_.standardInputFd, &byte, 1) == 1 ? byte : -1;
}

void SimHost::writeStandardOutput(std::string_view bytes) {
    if (options_.standardOutputFd >= 0) WriteAll(options_.standardOutputFd, bytes);
    else captured_.append(bytes);
}

void SimHost::writeStandardError(std::string_view bytes) {
    if (options_.standardErrorFd >= 0) WriteAll(options_.standardErrorFd, bytes);
    else capturedErrors_.append(bytes);
}

bool SimHost::standardInputIsConsole() const { return !options_.standardInput && options_.standardInputFd < 0; }

// Decided by its own option, not by whether a descriptor is set, so captured output may count as
// either.
bool SimHost::standardOutputIsConsole() const { return !options_.standardOutputRedirected; }

std::uint32_t SimHost::tickCount() { return ticks_; }

void SimHost::sleepUntilNextTick() { ++ticks_; }

// Adds the elapsed ticks to the exact start time, not to the rounded startTicks_, so that before
// the first tick the start time itself comes back.
TimeOfDay SimHost::timeOfDay() {
    long hundredths =
        StartHundredths(options_.startTime) + static_cast<long>((ticks_ - startTicks_) * 100.0 / kTicksPerSecond);
    // Wraps at midnight, which also keeps the hours below 24. From 23:59:59.50, 18 ticks add 98
    // hundredths: 8640048 becomes 48, or 00:00:00.48.
    hundredths %= 24L * 3600 * 100;
    TimeOfDay t;
    t.hundredths = static_cast<int>(hundredths % 100);
    long seconds = hundredths / 100;
    t.seconds = static_cast<int>(seconds % 60);
    t.minutes = static_cast<int>(seconds / 60 % 60);
    t.hours = static_cast<int>(seconds / 3600);
    return t;
}

void SimHost::beep() { ++beeps_; }

int SimHost::pendingSignal() { return options_.watchSignals ? NotedTerminationSignal() : 0; }

// Reads plain characters and names in angle brackets, adding to keys without clearing it. On
// failure error is set, and the keys read before the bad place stay in the vector.
bool ParseKeyScript(std::string_view script, std::vector<Key>& keys, std::string& error) {
    // clang-format off
    static const std::map<std::string, Key, std::less<>> kNamed = {
        {"Enter", {13, 0x1C}}, {"Esc", {27, 0x01}}, {"Tab", {9, 0x0F}}, {"BS", {8, 0x0E}},
        {"Del", {0, scan::Del}}, {"Ins", {0, scan::Ins}}, {"Home", {0, scan::Home}}, {"End", {0, scan::End}},
        {"Left", {0, scan::Left}}, {"Right", {0, scan::Right}}, {"Up", {0, scan::Up}}, {"Down", {0, scan::Down}},
        {"PgUp", {0, scan::PgUp}}, {"PgDn", {0, scan::PgDn}}, {"C-Left", {0, scan::CtrlLeft}},
        {"C-Right", {0, scan::CtrlRight}}, {"C-Home", {0, scan::CtrlHome}}, {"C-End", {0, scan::CtrlEnd}},
        {"C-PgDn", {0, scan::CtrlPgDn}}, {"C-PgUp", {0, scan::CtrlPgUp}}, {"S-Tab", {0, scan::ShiftTab}},
        {"F11", {0, scan::F11}}, {"F12", {0, scan::F12}}, {"C-\\", {28, 0x2B}}, {"C-]", {29, 0x1B}},
        {"Break", {0, scan::Break}},
    };
    // clang-format on
    std::size_t pos = 0;
    while (pos < script.size()) {
        if (script[pos] == '<') {
            // A doubled "<" stands for the character itself.
            if (pos + 1 < script.size() && script[pos + 1] == '<') {
                keys.push_back({'<', 0});
                pos += 2;
                continue;
            }
            // The search starts past the first character of the name, so a name is never empty:
            // "<>" is unterminated, and "<>>" has the name ">".
            std::size_t close = script.find('>', pos + 2);
            if (close == std::string_view::npos) {
                error = "unterminated key name at offset " + std::to_string(pos);
                return false;
            }
            std::string_view name = script.substr(pos + 1, close - pos - 1);
            pos = close + 1;
            // The table is asked first, so "F11", "F12", "C-]" and "C-Left" never reach the
            // patterns below.
            if (auto it = kNamed.find(name); it != kNamed.end()) {
                keys.push_back(it->second);
                continue;
            }
            if (name.size() >= 2 && name[0] == 'F') {
                int n = std::atoi(std::string(name.substr(1)).c_str());
                if (n >= 1 && n <= 10 && name.size() <= 3) {
                    // F1 to F10 have consecutive scan codes: "F3" gives scan::F1 + 2.
                    keys.push_back({0, static_cast<std::uint8_t>(scan::F1 + n - 1)});
                    continue;
                }
            }
            if (name.size() == 3 && name[0] == 'C' && name[1] == '-' && name[2] >= 'a' && name[2] <= 'z') {
                // Control with a letter is the letter's place in the alphabet: "C-c" gives 3.
                keys.push_back({static_cast<std::uint8_t>(name[2] - 'a' + 1), 0});
                continue;
            }
            if (name.size() == 3 && name[0] == 'A' && name[1] == '-') {
                char c = name[2];
                if (c >= 'a' && c <= 'z') {
                    keys.push_back({0, AltLetterScan(c)});
                    continue;
                }
                if (c >= '0' && c <= '9') {
                    // The digits follow the keyboard's row, 1 to 9 and then 0, so "A-1" has index
                    // 0 and "A-0" index 9.
                    int index = c == '0' ? 9 : c - '1';
                    keys.push_back({0, static_cast<std::uint8_t>(scan::AltDigit1 + index)});
                    continue;
                }
            }
            error = "unknown key name <" + std::string(name) + ">";
            return false;
        }
        char32_t codePoint = 0;
        // Kept for the messages, as DecodeUtf8 moves pos past the character.
        std::size_t start = pos;
        if (!DecodeUtf8(script, pos, codePoint)) {
            error = "malformed UTF-8 at offset " + std::to_string(start);
            return false;
        }
        int code = Cp437FromCodePoint(codePoint);
        if (code < 0) {
            error = "character at offset " + std::to_string(start) + " has no code page 437 form";
            return false;
        }
        // Typed characters carry scan code 0; only the code page 437 byte tells them apart.
        keys.push_back({static_cast<std::uint8_t>(code), 0});
    }
    return true;
}

}  // namespace linechop
