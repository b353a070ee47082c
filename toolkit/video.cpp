// Placeholder until the direct video writes are built.
#include "toolkit/video.h"

namespace linechop {

void VideoPrint(Machine&, const Text&, const std::int16_t&, const std::int16_t&, const std::int16_t&,
                const std::int16_t&, const std::int16_t&) {}
void FillScreenArea(Machine&, const std::int16_t&, const std::int16_t&, const std::int16_t&, const std::int16_t&,
                    const std::int16_t&, const std::int16_t&, const std::int16_t&) {}
void MakeAttribute(const std::int16_t& foreground, const std::int16_t& background, std::int16_t& attribute) {
    attribute = static_cast<std::int16_t>((background & 15) * 16 + ((foreground & 16) ? 128 : 0) + (foreground & 15));
}

}  // namespace linechop
