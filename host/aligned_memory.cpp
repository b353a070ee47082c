/*
 * Pairs std::aligned_alloc with std::free, so a block must not go to delete; its bytes start
 * uninitialised.
 */
#include "host/aligned_memory.h"

#include <cstdlib>

namespace linechop {

std::uint8_t* TakeAlignedMemory(std::size_t alignment, std::size_t bytes) {
    return static_cast<std::uint8_t*>(std::aligned_alloc(alignment, bytes));
}

void GiveAlignedMemoryBack(std::uint8_t* memory) { std::free(memory); }

}  // namespace linechop
