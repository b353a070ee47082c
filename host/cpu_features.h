// What the processor offers, as glibc recorded it when the program was
// loaded (CPU_FEATURE_ACTIVE).  Asking the processor itself, as
// __builtin_cpu_supports does for every feature at start-up, traps to the
// hypervisor on a virtual machine.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#if defined(__clang__) && !defined(_Bool)
// glibc declares these functions with C's _Bool, which clang's C++ lacks.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#endif
