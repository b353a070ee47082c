// What the processor offers, for the line scanners' wider paths.  With
// glibc, as it recorded the processor when the program was loaded
// (CPU_FEATURE_ACTIVE): asking the processor itself, as
// __builtin_cpu_supports does for every feature at start-up, traps to the
// hypervisor on a virtual machine.  Where there is no such record (the
// Windows build), the compiler's own probe answers.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#if __has_include(<sys/platform/x86.h>)
#if defined(__clang__) && !defined(_Bool)
// glibc declares these functions with C's _Bool, which clang's C++ lacks.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define LINECHOP_PROCESSOR_HAS(glibcName, compilerName) CPU_FEATURE_ACTIVE(glibcName)
#else
#define LINECHOP_PROCESSOR_HAS(glibcName, compilerName) __builtin_cpu_supports(compilerName)
#endif

namespace linechop {

inline bool ProcessorHasSsse3() { return LINECHOP_PROCESSOR_HAS(SSSE3, "ssse3"); }
inline bool ProcessorHasAvx2AndPopcnt() {
    return LINECHOP_PROCESSOR_HAS(AVX2, "avx2") && LINECHOP_PROCESSOR_HAS(POPCNT, "popcnt");
}

}  // namespace linechop

#undef LINECHOP_PROCESSOR_HAS
#endif
