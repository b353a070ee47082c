// The input's mapping, and the way back from a read of a page that is gone.
#include "host/mapped_input.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "host/signals.h"

namespace linechop {
namespace {

// The system's page size (4 KiB, or 16 or 64 KiB on some arm64 kernels).
std::uint64_t PageBytes() {
    static const std::uint64_t bytes = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::uint64_t>(size) : std::uint64_t{4096};
    }();
    return bytes;
}

std::uint64_t PageStart(std::uint64_t offset) { return offset / PageBytes() * PageBytes(); }
std::uint64_t PageEnd(std::uint64_t offset) { return (offset + PageBytes() - 1) / PageBytes() * PageBytes(); }

// Where a thread reading the mapping goes back to.  The handler reads it on
// the thread that faulted, which set it before its reads (initial-exec: no
// allocation in the handler).
struct Recovery {
    sigjmp_buf jump;
    const std::uint8_t* from = nullptr;  // the mapping read
    const std::uint8_t* to = nullptr;
    volatile sig_atomic_t armed = 0;
};
thread_local Recovery tRecovery __attribute__((tls_model("initial-exec")));

// A fault of a page of the mapping being read (the file has no page there,
// or cannot read it), on the thread reading it: back to TouchMapping.
bool Recover(const siginfo_t& info) {
    Recovery& recovery = tRecovery;
    if (!recovery.armed || info.si_code <= 0) return false;  // not a fault (a signal sent), or not ours
    const auto* at = static_cast<const std::uint8_t*>(info.si_addr);
    if (at < recovery.from || at >= recovery.to) return false;
    recovery.armed = 0;
    siglongjmp(recovery.jump, 1);
}

}  // namespace

bool InputMappingOffered() { return true; }

bool MapInput(int handle, std::uint64_t length, InputMapping& mapping) {
    mapping = InputMapping{};
    if (length == 0 || length > SIZE_MAX - PageBytes()) return false;
    const auto bytes = static_cast<std::size_t>(PageEnd(length));
    void* at = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, handle, 0);
    if (at == MAP_FAILED) return false;
    InstallBusErrorRecovery(Recover);
    mapping.bytes = static_cast<const std::uint8_t*>(at);
    mapping.length = length;
    mapping.mappedBytes = bytes;
    return true;
}

void UnmapInput(InputMapping& mapping) {
    if (mapping.bytes != nullptr) ::munmap(const_cast<std::uint8_t*>(mapping.bytes), mapping.mappedBytes);
    mapping = InputMapping{};
}

bool BringInPages(const InputMapping& mapping, std::uint64_t offset, std::size_t length) {
#if defined(MADV_POPULATE_READ)
    const std::uint64_t from = PageStart(offset);
    const std::uint64_t to = std::min<std::uint64_t>(PageEnd(offset + length), mapping.mappedBytes);
    if (from >= to) return true;
    if (::madvise(const_cast<std::uint8_t*>(mapping.bytes) + from, static_cast<std::size_t>(to - from),
                  MADV_POPULATE_READ) == 0)
        return true;
    // Before Linux 5.14 (EINVAL) the reads fault the pages in.
    return errno == EINVAL;
#else
    (void)mapping;
    (void)offset;
    (void)length;
    return true;
#endif
}

void LetGoOfPages(const InputMapping& mapping, std::uint64_t offset, std::size_t length) {
    const std::uint64_t from = PageEnd(offset);
    // The file's last page is whole in the mapping, however short the file.
    const std::uint64_t end = offset + length >= mapping.length ? PageEnd(offset + length) : PageStart(offset + length);
    const std::uint64_t to = std::min<std::uint64_t>(end, mapping.mappedBytes);
    if (from >= to) return;
    ::madvise(const_cast<std::uint8_t*>(mapping.bytes) + from, static_cast<std::size_t>(to - from), MADV_DONTNEED);
}

bool TouchMapping(const InputMapping& mapping, void (*work)(void* context), void* context) {
    Recovery& recovery = tRecovery;
    recovery.from = mapping.bytes;
    recovery.to = mapping.bytes + mapping.mappedBytes;
    // The signal mask is left as it is: the handler runs with the signal
    // let through (SA_NODEFER), so the mask is the same on the way back.
    if (sigsetjmp(recovery.jump, 0) != 0) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        return false;
    }
    recovery.armed = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    work(context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    recovery.armed = 0;
    return true;
}

}  // namespace linechop
