// Key records into PC keys.  The virtual key says which key it is, the
// character what the keyboard layout made of it; the PC's scan codes come
// from the tables of pc_keys.h and, for the keys that type, from the record.
#include "host/windows_key_records.h"

#include "host/cp437.h"
#include "host/pc_keys.h"

namespace linechop {
namespace {

namespace vk = console_keys;

bool IsModifierOrLock(std::uint16_t key) {
    switch (key) {
        case vk::ShiftKey:
        case vk::Control:
        case vk::Menu:
        case vk::Capital:
        case vk::NumLock:
        case vk::Scroll:
        case vk::LeftWindows:
        case vk::RightWindows:
        case vk::Apps:
        case vk::Pause: return true;
        default: return key >= vk::LeftShift && key <= vk::RightMenu;
    }
}

// The navigation keys by their virtual key.
std::optional<ExtendedKey> NavigationKey(std::uint16_t key) {
    switch (key) {
        case vk::Up: return pc_keys::Up;
        case vk::Down: return pc_keys::Down;
        case vk::Left: return pc_keys::Left;
        case vk::Right: return pc_keys::Right;
        case vk::Home: return pc_keys::Home;
        case vk::End: return pc_keys::End;
        case vk::Prior: return pc_keys::PgUp;
        case vk::Next: return pc_keys::PgDn;
        case vk::Insert: return pc_keys::Ins;
        case vk::Delete: return pc_keys::Del;
        default: return std::nullopt;
    }
}

// The keys whose PC code depends on the modifiers as much as on the
// character: {plain, shift, ctrl, alt} as {code, scan}; {0, 0}: nothing.
struct TypingKey {
    Key plain, shift, ctrl, alt;
};

std::optional<TypingKey> FixedTypingKey(std::uint16_t key) {
    switch (key) {
        case vk::Return: return TypingKey{{13, 0x1C}, {13, 0x1C}, {10, 0x1C}, {0, 0x1C}};
        case vk::Escape: return TypingKey{{27, 0x01}, {27, 0x01}, {27, 0x01}, {0, 0x01}};
        case vk::Back: return TypingKey{{8, 0x0E}, {8, 0x0E}, {127, 0x0E}, {0, 0x0E}};
        case vk::Tab: return TypingKey{{9, 0x0F}, {0, scan::ShiftTab}, {0, 0x94}, {0, 0xA5}};
        default: return std::nullopt;
    }
}

Key Pick(const TypingKey& key, bool shift, bool ctrl, bool alt) {
    if (alt) return key.alt;
    if (ctrl) return key.ctrl;
    if (shift) return key.shift;
    return key.plain;
}

// Alt with a key of the main block: letters and digits by their virtual
// key (the layout's letter, as the terminal host takes it from the
// character), and the two keys right of the digits.
std::optional<Key> AltKey(std::uint16_t key) {
    if (key >= vk::LetterA && key < vk::LetterA + 26)
        return Key{0, AltLetterScan(static_cast<char>('a' + (key - vk::LetterA)))};
    if (key >= vk::Digit0 + 1 && key <= vk::Digit0 + 9)
        return Key{0, static_cast<std::uint8_t>(scan::AltDigit1 + (key - vk::Digit0 - 1))};
    if (key == vk::Digit0) return Key{0, static_cast<std::uint8_t>(scan::AltDigit1 + 9)};
    if (key == vk::OemMinus) return Key{0, 0x82};
    if (key == vk::OemPlus) return Key{0, 0x83};
    return std::nullopt;
}

// Ctrl with a key of the main block that the layout gave no character:
// the control code the PC gives (Ctrl-2 is the PC's extended key 3).
std::optional<Key> ControlKeyWithoutCharacter(std::uint16_t key, std::uint8_t scanCode) {
    if (key >= vk::LetterA && key < vk::LetterA + 26)
        return Key{static_cast<std::uint8_t>(key - vk::LetterA + 1), scanCode};
    if (key == vk::Digit0 + 2) return Key{0, 0x03};
    if (key == vk::Digit0 + 6) return Key{30, scanCode};
    if (key == vk::OemMinus) return Key{31, scanCode};
    return std::nullopt;
}

std::uint8_t ScanByte(std::uint16_t scanCode) { return scanCode < 0x80 ? static_cast<std::uint8_t>(scanCode) : 0; }

// A character the layout typed: its code page 437 code.  A character whose
// code page 437 form is one of the control codes (the glyph of code 27 is
// an arrow) would act as a key: refused, as one that has no form.
Key TypedCharacter(char16_t character, std::uint8_t scanCode, bool ctrl) {
    if (character < 32 || character == 127) {
        // Control codes come with Ctrl held, or as what a key of the table
        // types; a control code from anywhere else is no key either.
        if (ctrl || character == 127) return Key{static_cast<std::uint8_t>(character), scanCode};
        return kRefused;
    }
    const int code = Cp437FromCodePoint(character);
    if (code < 32) return kRefused;
    return Key{static_cast<std::uint8_t>(code), scanCode};
}

}  // namespace

std::optional<Key> PcKeyOfRecord(const ConsoleKeyRecord& r) {
    const bool shift = (r.controlKeys & vk::Shift) != 0;
    bool ctrl = (r.controlKeys & (vk::LeftCtrl | vk::RightCtrl)) != 0;
    bool alt = (r.controlKeys & (vk::LeftAlt | vk::RightAlt)) != 0;
    const std::uint8_t scanCode = ScanByte(r.scanCode);
    if (!r.down) {
        // Alt with digits of the numeric keypad: the character comes with
        // the release of Alt.
        if (r.virtualKey == vk::Menu && r.character != 0) return TypedCharacter(r.character, 0, false);
        return std::nullopt;
    }
    if (IsModifierOrLock(r.virtualKey)) return std::nullopt;
    // Right Alt on many layouts is Ctrl with Alt (AltGr): the character it
    // types is the key.
    if (ctrl && alt && r.character >= 32) ctrl = alt = false;
    if (r.character >= 0xD800 && r.character <= 0xDFFF) {
        // Half of a character beyond the first plane (none has a code page
        // 437 form): the first half is the refused key, the second nothing.
        if (r.character < 0xDC00) return kRefused;
        return std::nullopt;
    }

    if (r.virtualKey == vk::Cancel) return Key{0, scan::Break};
    // Alt with the keys of the numeric keypad (the digits, or without Num
    // Lock the cursor keys there) spells a character by its code: nothing
    // until Alt is let go.
    const bool keypad = (r.virtualKey >= vk::Numpad0 && r.virtualKey <= vk::Numpad0 + 9) ||
                        (NavigationKey(r.virtualKey) && (r.controlKeys & vk::Enhanced) == 0);
    if (alt && !ctrl && keypad) return std::nullopt;
    if (auto key = NavigationKey(r.virtualKey)) {
        if (auto pc = ExtendedKeyWith(*key, shift, ctrl, alt)) return pc;
        return kRefused;
    }
    if (r.virtualKey >= vk::F1 && r.virtualKey <= vk::F12) {
        if (auto pc = ExtendedKeyWith(pc_keys::FunctionKey(r.virtualKey - vk::F1), shift, ctrl, alt)) return pc;
        return kRefused;
    }
    if (r.virtualKey > vk::F12 && r.virtualKey <= vk::F24) return kRefused;
    if (auto key = FixedTypingKey(r.virtualKey)) {
        if (ctrl && alt) return kRefused;
        return Pick(*key, shift, ctrl, alt);
    }
    if (alt && !ctrl) {
        if (auto key = AltKey(r.virtualKey)) return key;
        return kRefused;
    }
    if (ctrl && alt) return kRefused;
    if (ctrl && r.character == 0) {
        if (auto key = ControlKeyWithoutCharacter(r.virtualKey, scanCode)) return key;
        return kRefused;
    }
    if (r.virtualKey == vk::Space && ctrl) return Key{32, 0x39};
    if (r.character != 0) return TypedCharacter(r.character, scanCode, ctrl);
    // A key pressed that typed nothing: a key of no use here (the keypad's
    // 5 without Num Lock), or one the console could not name (the virtual
    // key 0 that some consoles give for keys they do not know).
    if (r.virtualKey == vk::Clear || r.virtualKey == 0) return kRefused;
    return std::nullopt;
}

}  // namespace linechop
