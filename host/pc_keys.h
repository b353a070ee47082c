// The PC keyboard's extended keys: the scan code each gives plain, with
// Shift, with Ctrl and with Alt.  Both hosts' key readers name keys by it,
// the terminal's from escape sequences, the Windows console's from key
// records.
#pragma once

#include <cstdint>
#include <optional>

#include "host/host.h"

namespace linechop {

// A scan code of 0 says the PC has no such combination.
struct ExtendedKey {
    std::uint8_t plain, shift, ctrl, alt;
};

namespace pc_keys {
inline constexpr ExtendedKey Up{scan::Up, scan::Up, 0x8D, 0x98};
inline constexpr ExtendedKey Down{scan::Down, scan::Down, 0x91, 0xA0};
inline constexpr ExtendedKey Left{scan::Left, scan::Left, scan::CtrlLeft, 0x9B};
inline constexpr ExtendedKey Right{scan::Right, scan::Right, scan::CtrlRight, 0x9D};
inline constexpr ExtendedKey Home{scan::Home, scan::Home, scan::CtrlHome, 0x97};
inline constexpr ExtendedKey End{scan::End, scan::End, scan::CtrlEnd, 0x9F};
inline constexpr ExtendedKey PgUp{scan::PgUp, scan::PgUp, scan::CtrlPgUp, 0x99};
inline constexpr ExtendedKey PgDn{scan::PgDn, scan::PgDn, scan::CtrlPgDn, 0xA1};
inline constexpr ExtendedKey Ins{scan::Ins, scan::Ins, 0x92, 0xA2};
inline constexpr ExtendedKey Del{scan::Del, scan::Del, 0x93, 0xA3};

// F1..F12 (index 0..11).
constexpr ExtendedKey FunctionKey(int index) {
    if (index < 10) {
        auto i = static_cast<std::uint8_t>(index);
        return {static_cast<std::uint8_t>(scan::F1 + i), static_cast<std::uint8_t>(0x54 + i),
                static_cast<std::uint8_t>(0x5E + i), static_cast<std::uint8_t>(0x68 + i)};
    }
    return index == 10 ? ExtendedKey{scan::F11, 0x87, 0x89, 0x8B} : ExtendedKey{scan::F12, 0x88, 0x8A, 0x8C};
}
}  // namespace pc_keys

// The key with the modifiers held (Ctrl before Alt before Shift, as the PC
// has it); none when the PC gives nothing for them (Ctrl with Alt).
std::optional<Key> ExtendedKeyWith(const ExtendedKey& key, bool shift, bool ctrl, bool alt);

}  // namespace linechop
