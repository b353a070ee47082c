// Bytes from a terminal into PC keys.  A plain object: it is fed the bytes as
// they arrive and told how long the input has been quiet, and answers with the
// next key, "partial" (the bytes so far start a longer sequence), or nothing.
//
// Shapes understood: C0 control bytes, UTF-8 characters (taken as their code
// page 437 codes), ESC + character (Alt), CSI n ~, CSI n ; m ~, CSI 1 ; m X,
// CSI X, SS3 X, SS3 m X, and the Linux console's CSI [ A..E.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"

namespace linechop {

enum class Decoded : std::uint8_t {
    Key,      // a key was decoded
    Refused,  // an unknown or cut sequence: one refused key (kRefusedKey)
    Partial,  // the bytes held start a sequence; wait for more or for the timeout
    Empty,    // no bytes held
};

// What an unknown sequence becomes: an extended key no reader accepts.
inline constexpr Key kRefusedKey{0, 0xFF};
// How long a lone ESC (or any sequence cut short) waits for its next byte.
inline constexpr int kEscapeTimeoutMs = 40;

class KeyDecoder {
public:
    void Feed(std::string_view bytes);
    // The next key from the bytes held.  `quietMs` is how long no byte has
    // arrived; once it reaches kEscapeTimeoutMs an incomplete sequence is
    // decided: a lone ESC is Esc, ESC O is Alt-O, anything else is refused.
    Decoded Next(Key& key, int quietMs = 0);
    bool Empty() const { return pos_ >= pending_.size(); }
    void Clear();

private:
    std::string pending_;
    std::size_t pos_ = 0;
};

}  // namespace linechop
