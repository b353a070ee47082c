// The PC keyboard's scan codes for the extended keys and for Alt with a letter.
#include "host/pc_keys.h"

namespace linechop {

std::optional<Key> ExtendedKeyWith(const ExtendedKey& key, bool shift, bool ctrl, bool alt) {
    std::uint8_t code = 0;
    // Shift is looked at only without Ctrl and Alt: Up with Ctrl and Shift gives 0x8D, the Ctrl
    // code.
    if (alt && ctrl) code = 0;
    else if (ctrl) code = key.ctrl;
    else if (alt) code = key.alt;
    else if (shift) code = key.shift;
    else code = key.plain;
    if (code == 0) return std::nullopt;
    return Key{0, code};
}

// The table runs in alphabet order, so capitals are folded first: 'B' becomes 'b', index 1, 0x30.
// Anything but an ASCII letter gives 0.
std::uint8_t AltLetterScan(char letter) {
    static constexpr std::uint8_t kScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
    if (letter < 'a' || letter > 'z') return 0;
    return kScans[letter - 'a'];
}

}  // namespace linechop
