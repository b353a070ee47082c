// The Windows console's key records as the PC's keys.  A plain function of
// the record's fields, with the console's constants written out here, so
// that it builds and is tested on every system, not only on Windows.
#pragma once

#include <cstdint>
#include <optional>

#include "host/host.h"

namespace linechop {

// The fields of a KEY_EVENT_RECORD that say which key it is.
struct ConsoleKeyRecord {
    bool down = true;
    std::uint16_t virtualKey = 0;
    std::uint16_t scanCode = 0;
    char16_t character = 0;         // uChar.UnicodeChar
    std::uint32_t controlKeys = 0;  // dwControlKeyState
};

// The console's control-key state bits and the virtual keys the mapping
// names (the values of <windows.h>; windows_console_input.cpp checks them).
namespace console_keys {
inline constexpr std::uint32_t RightAlt = 0x0001, LeftAlt = 0x0002, RightCtrl = 0x0004, LeftCtrl = 0x0008,
                               Shift = 0x0010, Enhanced = 0x0100;

inline constexpr std::uint16_t Cancel = 0x03, Back = 0x08, Tab = 0x09, Clear = 0x0C, Return = 0x0D, ShiftKey = 0x10,
                               Control = 0x11, Menu = 0x12, Pause = 0x13, Capital = 0x14, Escape = 0x1B, Space = 0x20,
                               Prior = 0x21, Next = 0x22, End = 0x23, Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27,
                               Down = 0x28, Insert = 0x2D, Delete = 0x2E, Digit0 = 0x30, LetterA = 0x41,
                               LeftWindows = 0x5B, RightWindows = 0x5C, Apps = 0x5D, Numpad0 = 0x60, F1 = 0x70,
                               F12 = 0x7B, F24 = 0x87, NumLock = 0x90, Scroll = 0x91, LeftShift = 0xA0,
                               RightMenu = 0xA5, OemPlus = 0xBB, OemMinus = 0xBD;
}  // namespace console_keys

// The PC key a record stands for: none for a release, a modifier alone or a
// key the PC has no code for; kRefused for a key pressed that no reader can
// take (so that it is refused as the terminal host refuses an unknown
// sequence).  A release of Alt that carries a character is that character
// (Alt with the digits of the numeric keypad).  Ctrl-C comes out as the
// PC's character 3 and Ctrl-Break as its Break key; what they do is the
// host's to say.
inline constexpr Key kRefused{0, 0xFF};
std::optional<Key> PcKeyOfRecord(const ConsoleKeyRecord& record);

}  // namespace linechop
