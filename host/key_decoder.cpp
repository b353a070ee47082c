// Terminal bytes into PC keys, from our own tables (no terminal database: the
// same bytes mean the same key whatever TERM says).
#include "host/key_decoder.h"

#include <array>
#include <optional>

#include "host/cp437.h"
#include "host/pc_keys.h"

namespace linechop {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// One parse step: what the bytes at the front make, and how many it used.
struct Parse {
    Decoded result;
    Key key{};
    std::size_t used = 0;
};

Parse Complete(Key key, std::size_t used) { return {Decoded::Key, key, used}; }
Parse Refuse(std::size_t used) { return {Decoded::Refused, kRefusedKey, used}; }
Parse NeedMore() { return {Decoded::Partial, {}, 0}; }

constexpr Key kEnter{13, 0x1C};
constexpr Key kEscape{27, 0x01};
constexpr Key kTab{9, 0x0F};
constexpr Key kBackspace{8, 0x0E};
constexpr Key kShiftTab{0, scan::ShiftTab};

using pc_keys::FunctionKey;
constexpr ExtendedKey kUp = pc_keys::Up, kDown = pc_keys::Down, kLeft = pc_keys::Left, kRight = pc_keys::Right;
constexpr ExtendedKey kHome = pc_keys::Home, kEnd = pc_keys::End, kPgUp = pc_keys::PgUp, kPgDn = pc_keys::PgDn;
constexpr ExtendedKey kIns = pc_keys::Ins, kDel = pc_keys::Del;

// The key with the terminal's modifier number m = 1 + (1 Shift, 2 Alt, 4 Ctrl).
std::optional<Key> WithModifier(const ExtendedKey& key, int modifier) {
    if (modifier < 1 || modifier > 8) return std::nullopt;
    const int bits = modifier - 1;
    return ExtendedKeyWith(key, (bits & 1) != 0, (bits & 4) != 0, (bits & 2) != 0);
}

// CSI n ~ : the key numbered n.
std::optional<ExtendedKey> TildeKey(int n) {
    // clang-format off
    switch (n) {
        case 1: case 7: return kHome;
        case 2: return kIns;
        case 3: return kDel;
        case 4: case 8: return kEnd;
        case 5: return kPgUp;
        case 6: return kPgDn;
        case 11: case 12: case 13: case 14: case 15: return FunctionKey(n - 11);
        case 17: case 18: case 19: case 20: case 21: return FunctionKey(n - 12);
        case 23: case 24: return FunctionKey(n - 13);
        default: return std::nullopt;
    }
    // clang-format on
}

// CSI X and SS3 X : the key named by the final letter.
std::optional<ExtendedKey> LetterKey(char final) {
    switch (final) {
        case 'A': return kUp;
        case 'B': return kDown;
        case 'C': return kRight;
        case 'D': return kLeft;
        case 'H': return kHome;
        case 'F': return kEnd;
        case 'P': return FunctionKey(0);
        case 'Q': return FunctionKey(1);
        case 'R': return FunctionKey(2);
        case 'S': return FunctionKey(3);
        default: return std::nullopt;
    }
}

// SS3 with a keypad key in application mode: the character it stands for.
std::optional<char> KeypadCharacter(char final) {
    if (final >= 'p' && final <= 'y') return static_cast<char>('0' + (final - 'p'));
    switch (final) {
        case 'j': return '*';
        case 'k': return '+';
        case 'l': return ',';
        case 'm': return '-';
        case 'n': return '.';
        case 'o': return '/';
        case 'X': return '=';
        default: return std::nullopt;
    }
}

// The parameters of a CSI: numbers separated by ';' (empty means default).
// False for a form we do not know (private markers, sub-parameters, >2 numbers).
bool ReadParameters(std::string_view text, std::array<int, 2>& numbers, int& count) {
    numbers = {-1, -1};
    count = 0;
    if (text.empty()) return true;
    int value = -1;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 9999) return false;
        } else if (c == ';') {
            if (count >= 1) return false;
            numbers[count++] = value;
            value = -1;
        } else {
            return false;
        }
    }
    numbers[count++] = value;
    return true;
}

Parse ParseCsi(std::string_view s) {
    // s starts with ESC [
    if (s.size() < 3) return NeedMore();
    if (s[2] == '[') {  // the Linux console's F1..F5
        if (s.size() < 4) return NeedMore();
        if (s[3] >= 'A' && s[3] <= 'E') return Complete({0, static_cast<std::uint8_t>(scan::F1 + (s[3] - 'A'))}, 4);
        return Refuse(4);
    }
    // Parameter bytes, then intermediate bytes, then the final byte.
    std::size_t i = 2;
    bool intermediates = false;
    for (;; ++i) {
        if (i >= s.size()) return NeedMore();
        auto b = static_cast<std::uint8_t>(s[i]);
        if (b >= 0x30 && b <= 0x3F && !intermediates) continue;
        if (b >= 0x20 && b <= 0x2F) {
            intermediates = true;
            continue;
        }
        if (b >= 0x40 && b <= 0x7E) break;
        return Refuse(i);  // a byte that cannot be in a sequence: it starts the next key
    }
    const std::size_t used = i + 1;
    if (intermediates) return Refuse(used);
    std::array<int, 2> numbers{};
    int count = 0;
    if (!ReadParameters(s.substr(2, i - 2), numbers, count)) return Refuse(used);
    const int first = numbers[0] < 0 ? 1 : numbers[0];
    const int modifier = count >= 2 && numbers[1] >= 0 ? numbers[1] : 1;
    const char final = s[i];
    std::optional<ExtendedKey> base;
    if (final == '~') {
        base = TildeKey(first);
    } else if (final == 'Z') {
        return Complete(kShiftTab, used);
    } else {
        if (first != 1) return Refuse(used);
        base = LetterKey(final);
    }
    if (!base) return Refuse(used);
    if (auto key = WithModifier(*base, modifier)) return Complete(*key, used);
    return Refuse(used);
}

Parse ParseSs3(std::string_view s) {
    // s starts with ESC O; some terminals put a modifier number before the letter.
    std::size_t i = 2;
    int modifier = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i < 6) modifier = modifier * 10 + (s[i++] - '0');
    if (i >= s.size()) return NeedMore();
    const char final = s[i];
    const std::size_t used = i + 1;
    if (modifier == 0) modifier = 1;
    if (final == 'M') return modifier == 1 ? Complete(kEnter, used) : Refuse(used);
    if (auto c = KeypadCharacter(final)) {
        if (modifier != 1) return Refuse(used);
        return Complete({static_cast<std::uint8_t>(*c), 0}, used);
    }
    if (auto base = LetterKey(final))
        if (auto key = WithModifier(*base, modifier)) return Complete(*key, used);
    return Refuse(used);
}

// The length of a UTF-8 character from its first byte, 0 if it cannot start one.
std::size_t Utf8Length(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// A typed character beyond ASCII: its code page 437 code.  A character whose
// form is one of the control codes (an arrow glyph is Esc's code) would act
// as a key, not as typed text: refused like a character without a form.
Parse ParseUtf8(std::string_view s) {
    const std::size_t length = Utf8Length(static_cast<std::uint8_t>(s[0]));
    if (length == 0) return Refuse(1);
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= s.size()) return NeedMore();
        if ((static_cast<std::uint8_t>(s[i]) & 0xC0) != 0x80) return Refuse(i);
    }
    std::size_t pos = 0;
    char32_t codePoint = 0;
    if (!DecodeUtf8(s.substr(0, length), pos, codePoint) || pos != length) return Refuse(length);
    int code = Cp437FromCodePoint(codePoint);
    if (code < 32) return Refuse(length);
    return Complete({static_cast<std::uint8_t>(code), 0}, length);
}

Key ControlKey(std::uint8_t b) {
    switch (b) {
        case 0x00: return {0, 0x03};  // Ctrl-Space, Ctrl-@: an extended key on the PC
        case 0x08:
        case 0x7F: return kBackspace;
        case 0x09: return kTab;
        case 0x0D: return kEnter;
        case 0x1B: return kEscape;
        case 0x1C: return {28, 0x2B};
        case 0x1D: return {29, 0x1B};
        default: return {b, 0};
    }
}

// Alt with the key of one byte.
Parse AltKey(std::uint8_t b) {
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) return Complete({0, AltLetterScan(static_cast<char>(b))}, 2);
    if (b >= '1' && b <= '9') return Complete({0, static_cast<std::uint8_t>(scan::AltDigit1 + (b - '1'))}, 2);
    if (b == '0') return Complete({0, static_cast<std::uint8_t>(scan::AltDigit1 + 9)}, 2);
    if (b == '-') return Complete({0, 0x82}, 2);
    if (b == '=') return Complete({0, 0x83}, 2);
    return Refuse(2);
}

Parse ParseFront(std::string_view s) {
    const auto b = static_cast<std::uint8_t>(s[0]);
    if (b == kEsc) {
        if (s.size() < 2) return NeedMore();
        const auto next = static_cast<std::uint8_t>(s[1]);
        if (next == '[') return ParseCsi(s);
        if (next == 'O') return ParseSs3(s);
        if (next == kEsc) {
            // Alt with a key that is itself a sequence (or Alt-Esc): refused whole.
            Parse inner = ParseFront(s.substr(1));
            if (inner.result == Decoded::Partial) return inner;
            return Refuse(inner.used + 1);
        }
        if (next >= 0x80) {
            Parse inner = ParseUtf8(s.substr(1));
            if (inner.result == Decoded::Partial) return inner;
            return Refuse(inner.used + 1);
        }
        if (next < 0x20 || next == 0x7F) return Refuse(2);
        return AltKey(next);
    }
    if (b < 0x20 || b == 0x7F) return Complete(ControlKey(b), 1);
    if (b < 0x80) return Complete({b, 0}, 1);
    return ParseUtf8(s);
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
    if (pos_ > 0 && pos_ >= pending_.size()) {
        pending_.clear();
        pos_ = 0;
    }
    pending_.append(bytes);
}

void KeyDecoder::Clear() {
    pending_.clear();
    pos_ = 0;
}

Decoded KeyDecoder::Next(Key& key, int quietMs) {
    if (Empty()) return Decoded::Empty;
    std::string_view s(pending_);
    s.remove_prefix(pos_);
    Parse parse = ParseFront(s);
    if (parse.result == Decoded::Partial) {
        if (quietMs < kEscapeTimeoutMs) return Decoded::Partial;
        // Nothing more came: what is held is taken as one key.
        if (s.size() == 1) parse = Complete(kEscape, 1);
        else if (s.size() == 2 && s[1] == 'O') parse = Complete({0, AltLetterScan('o')}, 2);
        else parse = Refuse(s.size());
    }
    key = parse.key;
    pos_ += parse.used;
    if (pos_ >= pending_.size()) Clear();
    return parse.result;
}

}  // namespace linechop
