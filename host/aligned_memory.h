// Memory on a boundary of its own (the files' blocks start on a page), from
// the C library's heap: each system has its own call for it, and its own
// call to give it back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace linechop {

// `bytes` (a multiple of `alignment`, a power of two) starting on a multiple
// of `alignment`; nullptr when there is no memory for it.
std::uint8_t* TakeAlignedMemory(std::size_t alignment, std::size_t bytes);
// Gives back what TakeAlignedMemory gave (nullptr is nothing).
void GiveAlignedMemoryBack(std::uint8_t* memory);

}  // namespace linechop
