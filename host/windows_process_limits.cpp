// The process's limits on Windows: handles have no limit a run could meet;
// the address space and memory are what the system says is left, and what
// a job object the process runs in allows; memory as whole pages from
// VirtualAlloc.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>

#include "host/process_limits.h"

namespace linechop {

std::uint64_t DescriptorsLeft() { return kNoLimit; }

std::uint64_t AddressSpaceLeft() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status)) return kNoLimit;
    return status.ullAvailVirtual;
}

std::uint64_t MemoryLeft() {
    std::uint64_t left = kNoLimit;
    // What the commit limit (memory and page file together) still takes.
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (::GlobalMemoryStatusEx(&status)) left = status.ullAvailPageFile;
    // A job object's limit of the memory of its process or of all its processes.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    if (::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job, nullptr)) {
        PROCESS_MEMORY_COUNTERS_EX used{};
        const DWORD flags = job.BasicLimitInformation.LimitFlags;
        const bool perProcess = (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0;
        const bool perJob = (flags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0;
        if (perJob) {
            const std::uint64_t limit = job.JobMemoryLimit, peak = job.PeakJobMemoryUsed;
            left = std::min<std::uint64_t>(left, limit > peak ? limit - peak : 0);
        }
        if (perProcess && ::K32GetProcessMemoryInfo(::GetCurrentProcess(),
                                                    reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&used), sizeof used)) {
            const std::uint64_t limit = job.ProcessMemoryLimit, now = used.PrivateUsage;
            left = std::min<std::uint64_t>(left, limit > now ? limit - now : 0);
        }
    }
    return left;
}

std::uint8_t* TakePages(std::size_t bytes) {
    // Committed pages come zeroed.
    return static_cast<std::uint8_t*>(::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void GivePagesBack(std::uint8_t* pages, std::size_t) {
    if (pages != nullptr) ::VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace linechop
