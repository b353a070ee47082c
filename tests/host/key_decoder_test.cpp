// Terminal bytes into PC keys: the key table in its CSI and SS3 forms, the
// modifiers, Alt as an ESC prefix, the lone Esc, split reads and garbage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/key_decoder.h"

namespace linechop {
namespace {

// Keys are compared as text so that a failed check prints them readably: Enter becomes "{13,1C} ",
// the code in decimal and the scan code in hex. With values up to 255 the longest entry is 9
// characters, which fits the buffer with its closing zero.
std::string Describe(const std::vector<Key>& keys) {
    std::string out;
    char buffer[16];
    for (const Key& k : keys) {
        std::snprintf(buffer, sizeof buffer, "{%d,%02X} ", k.code, k.scan);
        out += buffer;
    }
    return out;
}

// The loop variable is unsigned so that a byte such as 0xC3 prints as "c3"; a negative char would
// be widened with its sign and overflow the two digits.
std::string Hex(const std::string& bytes) {
    std::string out;
    char buffer[4];
    for (unsigned char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02x ", c);
        out += buffer;
    }
    return out;
}

// Every key the bytes make when nothing more arrives after them.
std::vector<Key> DecodeAll(const std::string& bytes) {
    KeyDecoder decoder;
    decoder.Feed(bytes);
    std::vector<Key> keys;
    for (;;) {
        Key key;
        // The first try claims that no time has passed. Only if the bytes could still grow into
        // something longer is the decoder asked again with the full timeout, as though the
        // terminal had gone quiet.
        Decoded result = decoder.Next(key, 0);
        if (result == Decoded::Partial) result = decoder.Next(key, kEscapeTimeoutMs);
        if (result == Decoded::Empty) break;
        EXPECT_NE(result, Decoded::Partial);
        // Refused results are collected as well, so a rejected sequence shows up in the list as
        // kRefusedKey.
        keys.push_back(key);
    }
    return keys;
}

constexpr Key kEnter{13, 0x1C};
constexpr Key kBackspace{8, 0x0E};
// Code 0 marks a key that has no character; the scan code alone identifies it.
Key Ext(std::uint8_t scanCode) { return {0, scanCode}; }
// The cast keeps bytes from 0x80 up positive: '\x82' becomes code 130 even where char is signed.
Key Char(char c) { return {static_cast<std::uint8_t>(c), 0}; }

struct Case {
    const char* what;
    std::string bytes;
    std::vector<Key> keys;
};

// In a sequence such as "\x1b[1;5D" the number after the semicolon is the modifier: 2 is Shift, 3
// Alt and 5 Ctrl. Literals like "\x1b" "a" are split because a hex escape would otherwise swallow
// the following letter or digit. Code 127 has two sides: the raw byte 7f is Backspace, while the
// house glyph sent as UTF-8 gives character 127.
TEST(KeyDecoder, DecodesTheKeysTerminalsSend) {
    // clang-format off
    const std::vector<Case> cases = {
        {"letter", "a", {Char('a')}},
        {"blank", " ", {Char(' ')}},
        {"Enter", "\r", {kEnter}},
        {"keypad Enter", "\x1bOM", {kEnter}},
        {"Backspace 7f", "\x7f", {kBackspace}},
        {"Backspace 08", "\x08", {kBackspace}},
        {"Tab", "\t", {{9, 0x0F}}},
        {"Shift-Tab", "\x1b[Z", {Ext(scan::ShiftTab)}},
        {"Ins", "\x1b[2~", {Ext(scan::Ins)}},
        {"Del", "\x1b[3~", {Ext(scan::Del)}},
        {"Home CSI 1~", "\x1b[1~", {Ext(scan::Home)}},
        {"Home CSI H", "\x1b[H", {Ext(scan::Home)}},
        {"Home SS3 H", "\x1bOH", {Ext(scan::Home)}},
        {"Home CSI 7~", "\x1b[7~", {Ext(scan::Home)}},
        {"End CSI 4~", "\x1b[4~", {Ext(scan::End)}},
        {"End CSI F", "\x1b[F", {Ext(scan::End)}},
        {"End SS3 F", "\x1bOF", {Ext(scan::End)}},
        {"End CSI 8~", "\x1b[8~", {Ext(scan::End)}},
        {"arrows CSI", "\x1b[A\x1b[B\x1b[C\x1b[D",
         {Ext(scan::Up), Ext(scan::Down), Ext(scan::Right), Ext(scan::Left)}},
        {"arrows SS3", "\x1bOA\x1bOB\x1bOC\x1bOD",
         {Ext(scan::Up), Ext(scan::Down), Ext(scan::Right), Ext(scan::Left)}},
        {"PgUp PgDn", "\x1b[5~\x1b[6~", {Ext(scan::PgUp), Ext(scan::PgDn)}},
        {"Ctrl-Left Ctrl-Right", "\x1b[1;5D\x1b[1;5C", {Ext(scan::CtrlLeft), Ext(scan::CtrlRight)}},
        {"Ctrl-Home Ctrl-End", "\x1b[1;5H\x1b[1;5F", {Ext(scan::CtrlHome), Ext(scan::CtrlEnd)}},
        {"Ctrl-PgUp Ctrl-PgDn", "\x1b[5;5~\x1b[6;5~", {Ext(scan::CtrlPgUp), Ext(scan::CtrlPgDn)}},
        {"Ctrl-Left in SS3 form", "\x1bO5D", {Ext(scan::CtrlLeft)}},
        {"Shift-arrow is the arrow", "\x1b[1;2D", {Ext(scan::Left)}},
        {"Alt-arrow", "\x1b[1;3D", {Ext(0x9B)}},
        {"Ctrl-Up, Ctrl-Del", "\x1b[1;5A\x1b[3;5~", {Ext(0x8D), Ext(0x93)}},
        {"F1 to F4", "\x1bOP\x1bOQ\x1bOR\x1bOS",
         {Ext(scan::F1), Ext(scan::F1 + 1), Ext(scan::F1 + 2), Ext(scan::F1 + 3)}},
        {"F5 to F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
         {Ext(scan::F1 + 4), Ext(scan::F1 + 5), Ext(scan::F1 + 6), Ext(scan::F1 + 7), Ext(scan::F1 + 8),
          Ext(scan::F10)}},
        {"F11 F12", "\x1b[23~\x1b[24~", {Ext(scan::F11), Ext(scan::F12)}},
        {"old F1 form", "\x1b[11~", {Ext(scan::F1)}},
        {"Linux console F1", "\x1b[[A", {Ext(scan::F1)}},
        {"Shift-F1, Ctrl-F1", "\x1b[1;2P\x1b[1;5P", {Ext(0x54), Ext(0x5E)}},
        {"Ctrl-F12", "\x1b[24;5~", {Ext(0x8A)}},
        {"keypad digit", "\x1bOq", {Char('1')}},
        {"Alt-a", "\x1b" "a", {Ext(0x1E)}},
        {"Alt-Shift-x", "\x1bX", {Ext(0x2D)}},
        {"Alt-1, Alt-0", "\x1b" "1\x1b" "0", {Ext(scan::AltDigit1), Ext(scan::AltDigit1 + 9)}},
        {"Ctrl-A", "\x01", {{1, 0}}},
        {"Ctrl-C", "\x03", {{3, 0}}},
        {"Ctrl-J", "\n", {{10, 0}}},
        {"Ctrl-backslash, Ctrl-]", "\x1c\x1d", {{28, 0x2B}, {29, 0x1B}}},
        {"Ctrl-Space", std::string(1, '\0'), {Ext(0x03)}},
        {"UTF-8 letter", "\xc3\xa9", {Char('\x82')}},
        {"UTF-8 shade", "\xe2\x96\x91", {Char('\xb0')}},
        {"UTF-8 house", "\xe2\x8c\x82", {Char('\x7f')}},
        {"several keys in one read", "\x1b[D\x1b[C\r", {Ext(scan::Left), Ext(scan::Right), kEnter}},
        {"text and keys", "ab\x1b[Dc", {Char('a'), Char('b'), Ext(scan::Left), Char('c')}},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(DecodeAll(c.bytes)), Describe(c.keys)) << c.what << ": " << Hex(c.bytes);
    }
}

TEST(KeyDecoder, RefusesWhatIsNotAKeyWithoutTypingIt) {
    const Key refused = kRefusedKey;
    // A bad sequence yields one refused key, however long it is, and its letters and digits are
    // not delivered as typing. A byte that cannot belong to it is kept and decoded by itself:
    // "\x1b[1\r" gives a refusal and then Enter, and "\xc3x" a refusal and then x. The left arrow
    // glyph is refused because its place in code page 437 is 27, the code of Esc.
    const std::vector<Case> cases = {
        {"unknown number", "\x1b[99~", {refused}},
        {"unknown final", "\x1b[1;5X", {refused}},
        {"private sequence", "\x1b[?1u", {refused}},
        {"intermediate byte", "\x1b[1 q", {refused}},
        {"modifier out of range", "\x1b[1;42D", {refused}},
        {"Ctrl-Alt", "\x1b[1;7D", {refused}},
        {"Alt-Enter", "\x1b\r", {refused}},
        {"Alt with a sequence", "\x1b\x1b[D", {refused}},
        {"Alt with punctuation", "\x1b;", {refused}},
        {"Alt with UTF-8", "\x1b\xc3\xa9", {refused}},
        {"byte that starts nothing", "\xff", {refused}},
        {"lone continuation byte", "\x80x", {refused, Char('x')}},
        {"broken UTF-8", "\xc3x", {refused, Char('x')}},
        {"character without a form", "\xe2\x82\xac", {refused}},
        {"glyph of a control code", "\xe2\x86\x90", {refused}},
        {"sequence broken by Enter", "\x1b[1\r", {refused, kEnter}},
        {"long sequence", "\x1b[" + std::string(40, '1') + "~", {refused}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(DecodeAll(c.bytes)), Describe(c.keys)) << c.what << ": " << Hex(c.bytes);
    }
}

TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
    KeyDecoder decoder;
    Key key;
    decoder.Feed("\x1b");
    EXPECT_EQ(decoder.Next(key, 0), Decoded::Partial);
    // The limit is inclusive: one millisecond less still waits, and exactly kEscapeTimeoutMs makes
    // the Esc a key.
    EXPECT_EQ(decoder.Next(key, kEscapeTimeoutMs - 1), Decoded::Partial);
    ASSERT_EQ(decoder.Next(key, kEscapeTimeoutMs), Decoded::Key);
    EXPECT_EQ(key, (Key{27, 0x01}));
    EXPECT_EQ(decoder.Next(key, 1000), Decoded::Empty);
}

TEST(KeyDecoder, EscQuicklyFollowedByALetterIsAlt) {
    KeyDecoder decoder;
    Key key;
    decoder.Feed("\x1b");
    EXPECT_EQ(decoder.Next(key, 10), Decoded::Partial);
    decoder.Feed("x");
    // The letter completes the pair, so the key is ready with no further waiting.
    ASSERT_EQ(decoder.Next(key, 0), Decoded::Key);
    EXPECT_EQ(key, Ext(0x2D));
}

TEST(KeyDecoder, SequencesCutByTheTimeout) {
    struct Cut {
        std::string bytes;
        Decoded result;
        Key key;
    };
    // "\x1bO" is the one cut that still makes a key: it may be the start of an SS3 sequence, but
    // when nothing follows it reads as Alt-O. "\x1b[" has no such second meaning, since Alt with
    // punctuation is refused.
    for (const Cut& c : {Cut{"\x1b[", Decoded::Refused, kRefusedKey}, Cut{"\x1b[1;5", Decoded::Refused, kRefusedKey},
                         Cut{"\x1bO", Decoded::Key, Ext(0x18)}, Cut{"\xe2\x96", Decoded::Refused, kRefusedKey},
                         Cut{"\x1b\x1b", Decoded::Refused, kRefusedKey}}) {
        KeyDecoder decoder;
        Key key;
        decoder.Feed(c.bytes);
        EXPECT_EQ(decoder.Next(key, 0), Decoded::Partial) << Hex(c.bytes);
        EXPECT_EQ(decoder.Next(key, kEscapeTimeoutMs), c.result) << Hex(c.bytes);
        EXPECT_EQ(key, c.key) << Hex(c.bytes);
        // A timeout uses up all the held bytes, so none of them can mix with the next input.
        EXPECT_TRUE(decoder.Empty()) << Hex(c.bytes);
    }
}

TEST(KeyDecoder, SequenceSplitAcrossReads) {
    struct Split {
        std::string first, second;
        Key key;
    };
    // Each first part has to be held rather than judged early. "\x1b[2" could still become Ins or
    // F12, and "\x1bO" would turn into Alt-O if the timeout passed before the P arrived.
    for (const Split& s : {Split{"\x1b", "[1;5D", Ext(scan::CtrlLeft)}, Split{"\x1b[1;", "5D", Ext(scan::CtrlLeft)},
                           Split{"\x1b[2", "4~", Ext(scan::F12)}, Split{"\x1bO", "P", Ext(scan::F1)},
                           Split{"\xc3", "\xa9", Char('\x82')}}) {
        KeyDecoder decoder;
        Key key;
        decoder.Feed(s.first);
        EXPECT_EQ(decoder.Next(key, 5), Decoded::Partial) << Hex(s.first);
        decoder.Feed(s.second);
        ASSERT_EQ(decoder.Next(key, 0), Decoded::Key) << Hex(s.first + s.second);
        EXPECT_EQ(key, s.key) << Hex(s.first + s.second);
        EXPECT_EQ(decoder.Next(key, 0), Decoded::Empty);
    }
}

TEST(KeyDecoder, ClearDropsWhatIsHeld) {
    KeyDecoder decoder;
    Key key;
    // Two complete letters and an unfinished sequence are held here, so both kinds have to be
    // dropped.
    decoder.Feed("ab\x1b[");
    decoder.Clear();
    // The long wait would turn a leftover "\x1b[" into a refused key, so Empty shows that the
    // unfinished part is gone too.
    EXPECT_EQ(decoder.Next(key, 1000), Decoded::Empty);
    decoder.Feed("c");
    ASSERT_EQ(decoder.Next(key, 0), Decoded::Key);
    // Had the sequence start survived, this letter would have been taken as its final byte instead
    // of as typing.
    EXPECT_EQ(key, Char('c'));
}

}  // namespace
}  // namespace linechop
