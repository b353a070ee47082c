// ValueOf over arbitrary text: never crashes; the only way it fails is the
// overflow error, and then the value's magnitude really is out of range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/conversions.h"
#include "runtime/host/sim_host.h"
#include "runtime/run_end.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace linechop;
    SimOptions options;
    options.standardOutputRedirected = true;
    SimHost host(options);
    Machine m(host, "");
    Text text(reinterpret_cast<const char*>(data), size);
    try {
        double value = ValueOf(m, text);
        if (std::isnan(value) || std::isinf(value)) std::abort();
        if (std::fabs(value) >= 1.7976931348623157e308) std::abort();
        // The line-count rule on any value: a count in range, or a dialog.
        if (value >= 30 && value <= 9999) {
            std::int16_t count = RoundToInteger(value);
            if (count < 30 || count > 9999) std::abort();
        }
    } catch (const RunEnded& end) {
        if (end.status != 6) std::abort();
    }
    return 0;
}
