// The command line: the tail as typed (UTF-8 at the host's edge), folded by
// CommandTail, cut by PARSDLIM, the line count by ValueOf and the base's
// length test.  Nothing may crash; the fields must put the tail back together.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/conversions.h"
#include "runtime/host/cp437.h"
#include "runtime/host/sim_host.h"
#include "runtime/run_end.h"
#include "toolkit/parsdlim.h"
#include "toolkit/string_primitives.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace linechop;
    SimOptions options;
    options.standardOutputRedirected = true;
    SimHost host(options);
    Text typed = Utf8ToCp437(std::string(reinterpret_cast<const char*>(data), size));
    Machine m(host, typed);
    Text tail = CommandTail(m);
    FieldList fields(6);
    std::int16_t count = 0;
    const std::int16_t noTrim = 0;
    PARSDLIM(tail, "/", fields, count, noTrim);
    if (tail.empty()) {
        if (count != 0) std::abort();
        return 0;
    }
    if (count < 1 || static_cast<std::size_t>(count) + 1 != fields.size() || !fields[0].empty()) std::abort();
    Text joined;
    for (int i = 1; i <= count; ++i) {
        if (i > 1) joined += '/';
        joined += fields[i];
    }
    if (joined != tail) std::abort();
    if (count >= 2) {
        Text base = fields[2];
        UpperCase(base);
        if (base.size() != fields[2].size()) std::abort();
    }
    if (count >= 3) {
        try {
            ValueOf(m, fields[3]);
        } catch (const RunEnded& end) {
            if (end.status != 6) std::abort();
        }
    }
    return 0;
}
