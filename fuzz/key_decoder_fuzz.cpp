// The key decoder over arbitrary terminal bytes, however the reads cut them.
//  - Every step makes progress: no more keys than bytes, and once the input
//    has been quiet past the timeout nothing stays held.
//  - Reads cut anywhere, with no pause between them, give the keys of the
//    bytes in one read.
//  - Text without control bytes is its characters: ASCII as itself, other
//    UTF-8 characters as their code page 437 codes, refused when they have
//    none (or only a control code's glyph).
//
// Input: the first byte seeds where the reads are cut, the rest is the bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_rig.h"
#include "host/cp437.h"
#include "host/key_decoder.h"

namespace {

using namespace linechop;
using fuzz::Require;

struct Outcome {
    Decoded result;
    Key key;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Takes every key that is ready; with timeOut, also what waits for the timeout.
void Drain(KeyDecoder& decoder, std::vector<Outcome>& out, std::size_t bound, bool timeOut) {
    for (;;) {
        Key key;
        Decoded result = decoder.Next(key, 0);
        if (result == Decoded::Partial && timeOut) result = decoder.Next(key, kEscapeTimeoutMs);
        if (result == Decoded::Empty || result == Decoded::Partial) break;
        out.push_back({result, key});
        Require(out.size() <= bound, "no more keys than bytes");
    }
    if (timeOut) Require(decoder.Empty(), "nothing stays held after the timeout");
}

// The keys of text with no byte below 32, no DEL and no ESC, character by
// character; false when it is not well-formed UTF-8.
bool TextKeys(std::string_view bytes, std::vector<Outcome>& out) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[pos]);
        if (lead < 32 || lead == 127) return false;
        char32_t codePoint = 0;
        if (!DecodeUtf8(bytes, pos, codePoint)) return false;
        int code = Cp437FromCodePoint(codePoint);
        if (code < 32) out.push_back({Decoded::Refused, kRefusedKey});
        else out.push_back({Decoded::Key, Key{static_cast<std::uint8_t>(code), 0}});
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::uint32_t cuts = data[0] * 2654435761u + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    KeyDecoder whole;
    whole.Feed(bytes);
    std::vector<Outcome> expected;
    Drain(whole, expected, bytes.size(), true);

    KeyDecoder pieces;
    std::vector<Outcome> got;
    for (std::size_t pos = 0; pos < bytes.size();) {
        cuts = cuts * 1103515245u + 12345u;
        const std::size_t length = std::min<std::size_t>(bytes.size() - pos, 1 + (cuts >> 16) % 7);
        pieces.Feed(bytes.substr(pos, length));
        pos += length;
        Drain(pieces, got, bytes.size(), false);
    }
    Drain(pieces, got, bytes.size(), true);
    Require(got == expected, "reads cut anywhere give the same keys");

    std::vector<Outcome> text;
    if (TextKeys(bytes, text)) Require(expected == text, "text is its characters");

    whole.Feed(bytes);
    whole.Clear();
    Require(whole.Empty(), "Clear drops what is held");
    return 0;
}
