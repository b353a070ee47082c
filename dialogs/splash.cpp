// Placeholder until the opening splash is built: does nothing.
#include "dialogs/splash.h"

namespace linechop {

void ShowSplash(Machine&) {}
void DrawDoubleBox(Machine&, const std::int16_t&, const std::int16_t&, const std::int16_t&, const std::int16_t&) {}

}  // namespace linechop
