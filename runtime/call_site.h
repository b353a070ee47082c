// Where a run-time error is reported: the call that failed.
#pragma once

namespace linechop {

// The call a run-time error is reported against: every operation that can fail
// takes the caller's place as its last, defaulted, argument
// (`CallSite at = CallSite::current()`), which the compiler fills in where the
// operation is called.
struct CallSite {
    const char* file = "";
    unsigned lineNumber = 0;

    static constexpr CallSite current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
        return CallSite{file, line};
    }
    constexpr const char* file_name() const { return file; }
    constexpr unsigned line() const { return lineNumber; }
};

}  // namespace linechop
