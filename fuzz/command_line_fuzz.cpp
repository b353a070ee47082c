// The command line: the tail as typed (UTF-8 at the host's edge) into code
// page 437, folded by CommandTail, cut by PARSDLIM, the line count by
// ValueOf and the line-count rule, the base's length test.  Nothing may
// crash; the tail has no leading blank and no small letter a to z; the
// fields are the tail cut at every "/"; the line count is decided as the run
// decides it (a count in range, or the prompt's code).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/run_sequence.h"
#include "driver/run_state.h"
#include "fuzz_rig.h"
#include "host/cp437.h"
#include "runtime/conversions.h"
#include "toolkit/parsdlim.h"
#include "toolkit/string_primitives.h"

namespace {

linechop::fuzz::Rig rig;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace linechop;
    using fuzz::Require;
    const std::string typed = Utf8ToCp437(std::string(reinterpret_cast<const char*>(data), size));
    Machine& m = rig.Fresh(typed);
    const Text tail = CommandTail(m);
    Require(tail.size() <= 32767, "the tail is a text");
    Require(tail.empty() || tail[0] != ' ', "leading blanks are dropped");
    for (char c : tail) Require(c < 'a' || c > 'z', "letters are folded");

    RunState run;
    run.commandFields.assign(6, Text());
    const std::int16_t noTrim = 0;
    PARSDLIM(tail, "/", run.commandFields, run.fieldCount, noTrim);
    if (tail.empty()) {
        Require(run.fieldCount == 0, "an empty tail has no field");
        return 0;
    }
    Require(run.fieldCount >= 1 && static_cast<std::size_t>(run.fieldCount) + 1 == run.commandFields.size() &&
                run.commandFields[0].empty(),
            "fields 1 to count, element 0 empty");
    // The fields are the tail cut at every "/"; past 256 the field finder's
    // 8-bit count starts again at field 1.
    std::vector<Text> parts(1);
    for (char c : tail) {
        if (c == '/') parts.emplace_back();
        else parts.back() += c;
    }
    Require(static_cast<std::size_t>(run.fieldCount) == parts.size(), "one field per delimited part");
    for (std::size_t i = 1; i <= parts.size(); ++i)
        Require(run.commandFields[i] == parts[(i - 1) % 256], "the fields put the tail back together");
    if (run.fieldCount >= 2) {
        Text base = run.commandFields[2];
        UpperCase(base);
        Require(base == run.commandFields[2], "the tail is already upper case");
    }

    // Only the decision is run: a count out of range would open the prompt,
    // so that case is told by the value before the call.
    if (run.fieldCount >= 3) {
        double value = 0;
        int error = fuzz::ErrorOf([&] { value = ValueOf(m, run.commandFields[3]); });
        Require(error == 0 || error == 6, "the count's value fails only with Overflow");
        if (error != 0 || !(value >= 30 && value <= 9999)) return 0;
        m.pendingError = 0;
    }
    int error = fuzz::ErrorOf([&] { DecideLineCount(m, run); });
    Require(error == 0, "a count in range is decided without a prompt");
    Require(run.lineCount >= 30 && run.lineCount <= 9999, "the count decided is in range");
    if (run.fieldCount < 3) Require(run.lineCount == 300, "no count field: 300");
    return 0;
}
