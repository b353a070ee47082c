// The C library of Windows has no aligned_alloc: memory on a boundary comes
// from _aligned_malloc, and only _aligned_free may give it back.
#include <malloc.h>

#include "host/aligned_memory.h"

namespace linechop {

std::uint8_t* TakeAlignedMemory(std::size_t alignment, std::size_t bytes) {
    return static_cast<std::uint8_t*>(::_aligned_malloc(bytes, alignment));
}

void GiveAlignedMemoryBack(std::uint8_t* memory) { ::_aligned_free(memory); }

}  // namespace linechop
