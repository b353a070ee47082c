// What the process may still take before a limit refuses it: descriptors
// (RLIMIT_NOFILE), address space (RLIMIT_AS) and memory (the memory cgroup
// it runs in, and those above it), so that work that would need more can be
// sized to fit before it begins; and memory taken as whole pages, given
// back to the system as soon as it is let go.
#pragma once

#include <cstddef>
#include <cstdint>

namespace linechop {

inline constexpr std::uint64_t kNoLimit = UINT64_MAX;

// Descriptors that may still be opened.
std::uint64_t DescriptorsLeft();
// Bytes of address space that may still be mapped (kNoLimit: no limit).
std::uint64_t AddressSpaceLeft();
// Bytes of memory the memory cgroups allow beyond what is in use now, the
// files' reclaimable pages counted as free (kNoLimit: no limit known).
std::uint64_t MemoryLeft();

// Zeroed, page-aligned memory of its own mapping; nullptr when none can be had.
std::uint8_t* TakePages(std::size_t bytes);
// Gives memory TakePages gave back to the system.
void GivePagesBack(std::uint8_t* pages, std::size_t bytes);

}  // namespace linechop
