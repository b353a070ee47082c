// A regular input read through a mapping of its file: the bytes are where
// the system keeps the file's pages, and a write from them copies each
// byte once, into its piece.  The whole file (as large as it was when
// mapped) is one read-only mapping; only the pages brought in and not yet
// let go take memory.
//
// A file that is cut shorter, or has a page that cannot be read, under the
// mapping: a read of such a page is a bus error (SIGBUS).  Reads of the
// mapping go through TouchMapping, which returns to its caller when that
// happens rather than letting the signal end the process; a write() whose
// bytes come from such a page fails with EFAULT.  The caller then reads the
// input with read() from where it stands, which says what the file holds
// there now.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace linechop {

// Whether this host maps inputs at all (one that does not reads them).
bool InputMappingOffered();

struct InputMapping {
    const std::uint8_t* bytes = nullptr;  // byte k of the file at bytes[k], k < length; nullptr: none
    std::uint64_t length = 0;
    std::size_t mappedBytes = 0;  // whole pages
};

// Maps the first `length` bytes of the regular file open as `handle`, read
// only: false, nothing mapped, when it cannot be (no address space, a file
// system that does not map).
bool MapInput(int handle, std::uint64_t length, InputMapping& mapping);
void UnmapInput(InputMapping& mapping);

// The pages of [offset, offset + length) of the mapping brought in at once
// (in place of a fault every few pages): false when one of them cannot be
// had (the file is shorter now, or cannot be read there), and the caller
// reads those bytes rather than touch them.  A system that cannot bring
// pages in says true: its reads fault the pages in.
bool BringInPages(const InputMapping& mapping, std::uint64_t offset, std::size_t length);
// Gives back the pages wholly inside [offset, offset + length) (the file
// keeps them; a read brings them in again).
void LetGoOfPages(const InputMapping& mapping, std::uint64_t offset, std::size_t length);

// Runs work(context), whose reads of the mapping may fault: true when it
// ran to its end; false when a read of a page the file no longer has ended
// it there (its frames are gone: they may hold no object with a destructor,
// and no lock).  Any other fault is a crash as without it.  One thread's
// call at a time each; a call does not nest in another.
bool TouchMapping(const InputMapping& mapping, void (*work)(void* context), void* context);
// The same for any callable: TouchMapping(mapping, [&] { ... }).
template <typename Work>
bool TouchMapping(const InputMapping& mapping, Work&& work) {
    return TouchMapping(
        mapping, +[](void* context) { (*static_cast<std::remove_reference_t<Work>*>(context))(); }, &work);
}

}  // namespace linechop
