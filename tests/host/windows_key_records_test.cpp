// The Windows console's key records as PC keys: every key the line editor
// and the dialogs take, with the same code (and for extended keys the same
// scan code) as the terminal host decodes from the same key's bytes; Alt,
// Ctrl and AltGr; the records that are no key; the records Wine's console
// gives in a terminal (Home and End as virtual key 0, Esc without its
// character, characters beyond ASCII without a virtual key).
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/key_decoder.h"
#include "host/windows_key_records.h"

namespace linechop {
namespace {

namespace vk = console_keys;

constexpr std::uint32_t kCtrl = vk::LeftCtrl, kAlt = vk::LeftAlt, kShift = vk::Shift, kGrey = vk::Enhanced;

ConsoleKeyRecord Press(std::uint16_t virtualKey, std::uint16_t scanCode, char16_t character, std::uint32_t state = 0) {
    return {true, virtualKey, scanCode, character, state};
}

std::string Describe(const std::optional<Key>& key) {
    if (!key) return "none";
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "{%d,%02X}", key->code, key->scan);
    return buffer;
}

// The one key a terminal's bytes decode to.
std::optional<Key> FromTerminal(const std::string& bytes) {
    KeyDecoder decoder;
    decoder.Feed(bytes);
    Key key;
    Decoded result = decoder.Next(key, 0);
    if (result == Decoded::Partial) result = decoder.Next(key, kEscapeTimeoutMs);
    if (result != Decoded::Key || !decoder.Empty()) return std::nullopt;
    return key;
}

struct Case {
    const char* what;
    ConsoleKeyRecord record;
    std::optional<Key> key;
    const char* terminalBytes = nullptr;  // the same key on the terminal host, where it has one
};

Key Ext(std::uint8_t scanCode) { return {0, scanCode}; }

TEST(WindowsKeyRecords, GiveThePcKeysAsTheTerminalHostDoes) {
    // clang-format off
    const std::vector<Case> cases = {
        {"letter", Press('A', 0x1E, u'a'), Key{'a', 0x1E}, "a"},
        {"capital", Press('A', 0x1E, u'A', kShift), Key{'A', 0x1E}, "A"},
        {"digit", Press('1', 0x02, u'1'), Key{'1', 0x02}, "1"},
        {"blank", Press(vk::Space, 0x39, u' '), Key{' ', 0x39}, " "},
        {"Enter", Press(vk::Return, 0x1C, u'\r'), Key{13, 0x1C}, "\r"},
        {"keypad Enter", Press(vk::Return, 0x1C, u'\r', kGrey), Key{13, 0x1C}, "\x1bOM"},
        {"Ctrl-Enter", Press(vk::Return, 0x1C, u'\n', kCtrl), Key{10, 0x1C}, "\n"},
        {"Backspace", Press(vk::Back, 0x0E, u'\b'), Key{8, 0x0E}, "\x7f"},
        {"Tab", Press(vk::Tab, 0x0F, u'\t'), Key{9, 0x0F}, "\t"},
        {"Shift-Tab", Press(vk::Tab, 0x0F, u'\t', kShift), Ext(scan::ShiftTab), "\x1b[Z"},
        {"Esc", Press(vk::Escape, 0x01, 27), Key{27, 0x01}, nullptr},
        {"Ins", Press(vk::Insert, 0x52, 0, kGrey), Ext(scan::Ins), "\x1b[2~"},
        {"Del", Press(vk::Delete, 0x53, 0, kGrey), Ext(scan::Del), "\x1b[3~"},
        {"Home", Press(vk::Home, 0x47, 0, kGrey), Ext(scan::Home), "\x1b[1~"},
        {"End", Press(vk::End, 0x4F, 0, kGrey), Ext(scan::End), "\x1b[4~"},
        {"PgUp", Press(vk::Prior, 0x49, 0, kGrey), Ext(scan::PgUp), "\x1b[5~"},
        {"PgDn", Press(vk::Next, 0x51, 0, kGrey), Ext(scan::PgDn), "\x1b[6~"},
        {"Up", Press(vk::Up, 0x48, 0, kGrey), Ext(scan::Up), "\x1b[A"},
        {"Down", Press(vk::Down, 0x50, 0, kGrey), Ext(scan::Down), "\x1b[B"},
        {"Left", Press(vk::Left, 0x4B, 0, kGrey), Ext(scan::Left), "\x1b[D"},
        {"Right", Press(vk::Right, 0x4D, 0, kGrey), Ext(scan::Right), "\x1b[C"},
        {"keypad Left without Num Lock", Press(vk::Left, 0x4B, 0), Ext(scan::Left), "\x1bOD"},
        {"Shift-Left", Press(vk::Left, 0x4B, 0, kGrey | kShift), Ext(scan::Left), "\x1b[1;2D"},
        {"Ctrl-Left", Press(vk::Left, 0x4B, 0, kGrey | kCtrl), Ext(scan::CtrlLeft), "\x1b[1;5D"},
        {"Ctrl-Right", Press(vk::Right, 0x4D, 0, kGrey | vk::RightCtrl), Ext(scan::CtrlRight), "\x1b[1;5C"},
        {"Ctrl-Home", Press(vk::Home, 0x47, 0, kGrey | kCtrl), Ext(scan::CtrlHome), "\x1b[1;5H"},
        {"Ctrl-End", Press(vk::End, 0x4F, 0, kGrey | kCtrl), Ext(scan::CtrlEnd), "\x1b[1;5F"},
        {"Ctrl-PgUp", Press(vk::Prior, 0x49, 0, kGrey | kCtrl), Ext(scan::CtrlPgUp), "\x1b[5;5~"},
        {"Ctrl-PgDn", Press(vk::Next, 0x51, 0, kGrey | kCtrl), Ext(scan::CtrlPgDn), "\x1b[6;5~"},
        {"Ctrl-Up", Press(vk::Up, 0x48, 0, kGrey | kCtrl), Ext(0x8D), "\x1b[1;5A"},
        {"Ctrl-Del", Press(vk::Delete, 0x53, 0, kGrey | kCtrl), Ext(0x93), "\x1b[3;5~"},
        {"Alt-Left", Press(vk::Left, 0x4B, 0, kGrey | kAlt), Ext(0x9B), "\x1b[1;3D"},
        {"F1", Press(vk::F1, 0x3B, 0), Ext(scan::F1), "\x1bOP"},
        {"F5", Press(vk::F1 + 4, 0x3F, 0), Ext(scan::F1 + 4), "\x1b[15~"},
        {"F10", Press(vk::F1 + 9, 0x44, 0), Ext(scan::F10), "\x1b[21~"},
        {"F11", Press(vk::F1 + 10, 0x57, 0), Ext(scan::F11), "\x1b[23~"},
        {"F12", Press(vk::F12, 0x58, 0), Ext(scan::F12), "\x1b[24~"},
        {"Shift-F1", Press(vk::F1, 0x3B, 0, kShift), Ext(0x54), "\x1b[1;2P"},
        {"Ctrl-F1", Press(vk::F1, 0x3B, 0, kCtrl), Ext(0x5E), "\x1b[1;5P"},
        {"Alt-F1", Press(vk::F1, 0x3B, 0, kAlt), Ext(0x68), "\x1b[1;3P"},
        {"Ctrl-F12", Press(vk::F12, 0x58, 0, kCtrl), Ext(0x8A), "\x1b[24;5~"},
        {"Alt-a", Press('A', 0x1E, u'a', kAlt), Ext(0x1E), "\x1b" "a"},
        {"Alt-Shift-x", Press('X', 0x2D, u'X', kAlt | kShift), Ext(0x2D), "\x1bX"},
        {"Alt-z with no character", Press('Z', 0x2C, 0, vk::RightAlt), Ext(0x2C), "\x1bz"},
        {"Alt-1", Press('1', 0x02, u'1', kAlt), Ext(scan::AltDigit1), "\x1b" "1"},
        {"Alt-9", Press('9', 0x0A, u'9', kAlt), Ext(scan::AltDigit1 + 8), "\x1b" "9"},
        {"Alt-0", Press('0', 0x0B, u'0', kAlt), Ext(scan::AltDigit1 + 9), "\x1b" "0"},
        {"Alt-minus", Press(vk::OemMinus, 0x0C, u'-', kAlt), Ext(0x82), "\x1b-"},
        {"Alt-equals", Press(vk::OemPlus, 0x0D, u'=', kAlt), Ext(0x83), "\x1b="},
        {"Ctrl-A", Press('A', 0x1E, 1, kCtrl), Key{1, 0x1E}, "\x01"},
        {"Ctrl-B", Press('B', 0x30, 2, kCtrl), Key{2, 0x30}, "\x02"},
        {"Ctrl-C", Press('C', 0x2E, 3, kCtrl), Key{3, 0x2E}, "\x03"},
        {"Ctrl-E", Press('E', 0x12, 5, kCtrl), Key{5, 0x12}, "\x05"},
        {"Ctrl-F", Press('F', 0x21, 6, kCtrl), Key{6, 0x21}, "\x06"},
        {"Ctrl-K", Press('K', 0x25, 11, kCtrl), Key{11, 0x25}, "\x0b"},
        {"Ctrl-N", Press('N', 0x31, 14, kCtrl), Key{14, 0x31}, "\x0e"},
        {"Ctrl-R", Press('R', 0x13, 18, kCtrl), Key{18, 0x13}, "\x12"},
        {"Ctrl-T", Press('T', 0x14, 20, kCtrl), Key{20, 0x14}, "\x14"},
        {"Ctrl-U", Press('U', 0x16, 21, kCtrl), Key{21, 0x16}, "\x15"},
        {"Ctrl-Z", Press('Z', 0x2C, 26, kCtrl), Key{26, 0x2C}, "\x1a"},
        {"Ctrl-letter with no character", Press('Q', 0x10, 0, kCtrl), Key{17, 0x10}, "\x11"},
        {"Ctrl-backslash", Press(0xDC, 0x2B, 28, kCtrl), Key{28, 0x2B}, "\x1c"},
        {"Ctrl-]", Press(0xDD, 0x1B, 29, kCtrl), Key{29, 0x1B}, "\x1d"},
        {"Ctrl-[", Press(0xDB, 0x1A, 27, kCtrl), Key{27, 0x1A}, nullptr},
        {"Ctrl-2, Ctrl-@", Press('2', 0x03, 0, kCtrl | kShift), Ext(0x03), nullptr},
        {"Ctrl-6", Press('6', 0x07, 0, kCtrl), Key{30, 0x07}, nullptr},
        {"Ctrl-Space", Press(vk::Space, 0x39, u' ', kCtrl), Key{' ', 0x39}, nullptr},
        {"Ctrl-Break", Press(vk::Cancel, 0x46, 0, kCtrl | kGrey), Ext(scan::Break), nullptr},
        {"Ctrl-Backspace", Press(vk::Back, 0x0E, 127, kCtrl), Key{127, 0x0E}, nullptr},
        {"accented letter", Press(0xDE, 0x28, u'\u00e9'), Key{0x82, 0x28}, "\xc3\xa9"},
        {"pound sign", Press('3', 0x04, u'\u00a3', kShift), Key{0x9C, 0x04}, "\xc2\xa3"},
        {"keypad digit", Press(0x61, 0x4F, u'1'), Key{'1', 0x4F}, "\x1bOq"},
        {"AltGr letter", Press('Q', 0x10, u'@', vk::RightAlt | kCtrl), Key{'@', 0x10}, "@"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::optional<Key> key = PcKeyOfRecord(c.record);
        EXPECT_EQ(Describe(key), Describe(c.key)) << c.what;
        if (c.terminalBytes == nullptr || !key) continue;
        // The program sees the same key from either host: the same code,
        // and for an extended key the same scan code (a typed character's
        // scan code is read by nothing above the hosts).
        const std::optional<Key> fromTerminal = FromTerminal(c.terminalBytes);
        ASSERT_TRUE(fromTerminal) << c.what;
        EXPECT_EQ(key->code, fromTerminal->code) << c.what << " on the terminal";
        if (key->code == 0) {
            EXPECT_EQ(key->scan, fromTerminal->scan) << c.what << " on the terminal";
        }
    }
}

TEST(WindowsKeyRecords, AreNoKeyOrARefusedOneWhereThePcHasNone) {
    const std::optional<Key> none;
    const Key refused = kRefused;
    // clang-format off
    const std::vector<Case> cases = {
        {"a key let go", {false, 'A', 0x1E, u'a', 0}, none},
        {"Shift alone", Press(vk::ShiftKey, 0x2A, 0, kShift), none},
        {"Ctrl alone", Press(vk::Control, 0x1D, 0, kCtrl), none},
        {"Alt alone", Press(vk::Menu, 0x38, 0, kAlt), none},
        {"Caps Lock", Press(vk::Capital, 0x3A, 0), none},
        {"Num Lock", Press(vk::NumLock, 0x45, 0, kGrey), none},
        {"Windows key", Press(vk::LeftWindows, 0x5B, 0, kGrey), none},
        {"Pause", Press(vk::Pause, 0x45, 0), none},
        {"Ctrl-Alt-Left", Press(vk::Left, 0x4B, 0, kGrey | kCtrl | kAlt), refused},
        {"Ctrl-Alt-a", Press('A', 0x1E, 0, kCtrl | kAlt), refused},
        {"Alt with punctuation", Press(0xBA, 0x27, u';', kAlt), refused},
        {"F13", Press(0x7C, 0x64, 0), refused},
        {"keypad 5 without Num Lock", Press(vk::Clear, 0x4C, 0), refused},
        {"a character without a form", Press('E', 0x12, u'\u20ac', vk::RightAlt | kCtrl), refused},
        {"a character that is a control code's glyph", Press(0, 0, u'\u2190'), refused},
        {"the first half of a character beyond the first plane", Press(0, 0, 0xD83D), refused},
        {"its second half", Press(0, 0, 0xDE00), none},
        {"a control code without Ctrl", Press(0, 0, 0x07), refused},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(Describe(PcKeyOfRecord(c.record)), Describe(c.key)) << c.what;
}

TEST(WindowsKeyRecords, SpellACharacterByItsCodeWithAltAndTheKeypad) {
    // Alt held, 1 3 0 typed on the keypad: nothing until Alt is let go,
    // whose release carries the character.
    for (std::uint16_t digit : {0x61, 0x63, 0x60})
        EXPECT_EQ(Describe(PcKeyOfRecord(Press(digit, 0x4F, 0, kAlt))), "none");
    EXPECT_EQ(Describe(PcKeyOfRecord(Press(vk::End, 0x4F, 0, kAlt))), "none") << "the keypad without Num Lock";
    EXPECT_EQ(Describe(PcKeyOfRecord({false, vk::Menu, 0x38, u'\u00e9', 0})), "{130,00}");
    EXPECT_EQ(Describe(PcKeyOfRecord(Press(vk::End, 0x4F, 0, kAlt | kGrey))), "{0,9F}") << "the grey End key";
}

TEST(WindowsKeyRecords, TakeWhatWinesConsoleGivesInATerminal) {
    // Wine's console reads a terminal's escape sequences into records: Esc
    // comes without its character, a character beyond ASCII without a
    // virtual key, and a sequence it does not know (a tmux pane's Home and
    // End, ESC [ 1 ~ and ESC [ 4 ~) as virtual key 0 with nothing else: no
    // key can be told from that, so it is refused as an unknown sequence is
    // on the terminal host.
    EXPECT_EQ(Describe(PcKeyOfRecord(Press(vk::Escape, 0x01, 0))), "{27,01}");
    EXPECT_EQ(Describe(PcKeyOfRecord(Press(0, 0, u'\u00e9'))), "{130,00}");
    EXPECT_EQ(Describe(PcKeyOfRecord(Press(0, 0, 0))), Describe(kRefused));
    EXPECT_EQ(Describe(PcKeyOfRecord(Press(vk::Home, 0x47, 0))), Describe(Key{0, scan::Home}));
}

}  // namespace
}  // namespace linechop
