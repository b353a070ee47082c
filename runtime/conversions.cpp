// Placeholder until the conversions are built.
#include "runtime/conversions.h"

#include <cmath>
#include <cstdlib>

namespace linechop {

Text NumberText(std::int16_t value) {
    Text t = std::to_string(value);
    if (value >= 0) t.insert(t.begin(), ' ');
    return t;
}
double ValueOf(Machine&, const Text& text, CallSite) { return std::atof(text.c_str()); }
std::int16_t RoundToInteger(double value) { return static_cast<std::int16_t>(std::nearbyint(value)); }
double FloorReal(double value) { return std::floor(value); }
Text CommandTail(const Machine& m) {
    Text t = m.commandLine;
    std::size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    t.erase(0, i);
    for (char& c : t)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return t;
}
Text TimeText(const TimeOfDay&) { return "12:00:00"; }
Text TimeText(Machine& m) { return TimeText(m.host.timeOfDay()); }
void SeedRandom(Machine&, const Text&, CallSite) {}
float NextRandom(Machine&) { return 0.5f; }

}  // namespace linechop
