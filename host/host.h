// The one seam between the program and the machine it runs on: the screen it
// shows, the keyboard, the standard handles, the clock and the beep.  The
// terminal host serves a real terminal; the simulated host serves tests and
// linechop-sim.  Files go to the real file system under both hosts, so file
// calls do not pass through here.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/screen.h"

namespace linechop {

// A key as the PC's keyboard service gives it: the character code, and for an
// extended key (cursor keys, function keys, Alt combinations) code 0 and the
// scan code that says which.
struct Key {
    std::uint8_t code = 0;
    std::uint8_t scan = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

// Scan codes of the extended keys the program knows.
namespace scan {
inline constexpr std::uint8_t ShiftTab = 0x0F;
inline constexpr std::uint8_t F1 = 0x3B;  // F1..F10 are 0x3B..0x44
inline constexpr std::uint8_t F10 = 0x44;
inline constexpr std::uint8_t Home = 0x47;
inline constexpr std::uint8_t Up = 0x48;
inline constexpr std::uint8_t PgUp = 0x49;
inline constexpr std::uint8_t Left = 0x4B;
inline constexpr std::uint8_t Right = 0x4D;
inline constexpr std::uint8_t End = 0x4F;
inline constexpr std::uint8_t Down = 0x50;
inline constexpr std::uint8_t PgDn = 0x51;
inline constexpr std::uint8_t Ins = 0x52;
inline constexpr std::uint8_t Del = 0x53;
inline constexpr std::uint8_t CtrlLeft = 0x73;
inline constexpr std::uint8_t CtrlRight = 0x74;
inline constexpr std::uint8_t CtrlEnd = 0x75;
inline constexpr std::uint8_t CtrlPgDn = 0x76;
inline constexpr std::uint8_t CtrlHome = 0x77;
inline constexpr std::uint8_t AltDigit1 = 0x78;  // Alt-1..Alt-9, Alt-0 are 0x78..0x81
inline constexpr std::uint8_t CtrlPgUp = 0x84;
inline constexpr std::uint8_t F11 = 0x85;
inline constexpr std::uint8_t F12 = 0x86;
// Ctrl-Break: the keyboard service hands it over as code 0, scan 0.
inline constexpr std::uint8_t Break = 0x00;
}  // namespace scan

// The scan code of Alt with a letter a..z (the PC's keyboard layout), 0 if none.
std::uint8_t AltLetterScan(char letter);

// Why the program hands the host a screen.
enum class PresentReason : std::uint8_t {
    Progress,   // the run goes on: show it if a frame is due (about 30 per second)
    KeyWait,    // the run is about to wait for a key
    ClockWait,  // the run is about to wait on the clock
    Frame,      // one frame of an animation: show it as drawn
    End,        // the run is over: the last screen
};

struct TimeOfDay {
    int hours = 12, minutes = 0, seconds = 0, hundredths = 0;
};

enum class KeyStatus : std::uint8_t {
    Key,         // a key was read
    NoKeyboard,  // no key can ever come (no terminal, typed-ahead keys used up)
    Signal,      // a terminating signal arrived while waiting; see pendingSignal()
};

class Host {
public:
    virtual ~Host() = default;

    // Show the screen (the host decides, for Progress, whether a frame is due).
    virtual void present(const Screen& screen, const CursorView& cursor, PresentReason why) = 0;

    // The keyboard service: wait for one key and take it from the buffer.
    virtual KeyStatus readKey(Key& key) = 0;
    // Drop every key typed so far.
    virtual void discardTypeahead() = 0;
    // Whether a key is already typed ahead, so that readKey would not wait.
    // A host that cannot tell says no, and every key read is then a wait.
    virtual bool keyReady() { return false; }
    // Whether the line editor reads the keyboard.  While it does, Ctrl-C,
    // Ctrl-\ and Ctrl-Z are its keys; the rest of the time a terminal's
    // job-control keys act as the terminal's driver would have them act.
    virtual void setLineEditorReading(bool) {}

    // Standard input when it is not the console: the next byte, or -1 at its
    // end (or when a terminating signal arrived; see pendingSignal()).
    virtual int readStandardInput() = 0;
    // Standard output as a byte stream (used when it is not the console, and
    // for the end-of-run reports).
    virtual void writeStandardOutput(std::string_view bytes) = 0;
    // Standard error: a line for a log (a run-time error when the screen
    // goes elsewhere, what became of the input).  While the terminal shows
    // the screen, a host holds such lines until it gives the terminal back,
    // and writes them then, below the last screen.  A host without such a
    // stream drops them.
    virtual void writeStandardError(std::string_view) {}
    virtual bool standardInputIsConsole() const = 0;
    virtual bool standardOutputIsConsole() const = 0;
    // The program's arguments as the user typed them, joined by single
    // blanks, in the bytes typed; empty when the host has no such bytes (the
    // code page 437 command tail is then all there is).  Names that come from
    // the command line are looked up by them first (host/dos_names.h).
    virtual std::string_view typedCommandLine() const { return {}; }

    // The BIOS tick count, about 18.2 per second.
    virtual std::uint32_t tickCount() = 0;
    // Sleep until the tick count has changed (the simulated clock jumps).
    virtual void sleepUntilNextTick() = 0;
    virtual TimeOfDay timeOfDay() = 0;

    virtual void beep() = 0;

    // The terminating signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT) that arrived
    // from outside, 0 if none.
    virtual int pendingSignal() = 0;
};

}  // namespace linechop
