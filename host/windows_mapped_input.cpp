// The Windows host maps no input: every input is read with ReadFile.
#include "host/mapped_input.h"

namespace linechop {

bool InputMappingOffered() { return false; }

bool MapInput(int, std::uint64_t, InputMapping& mapping) {
    mapping = InputMapping{};
    return false;
}

void UnmapInput(InputMapping& mapping) { mapping = InputMapping{}; }

bool BringInPages(const InputMapping&, std::uint64_t, std::size_t) { return true; }

void LetGoOfPages(const InputMapping&, std::uint64_t, std::size_t) {}

bool TouchMapping(const InputMapping&, void (*work)(void* context), void* context) {
    work(context);
    return true;
}

}  // namespace linechop
