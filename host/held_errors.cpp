#include "host/held_errors.h"

#include <new>

#include "host/file_calls.h"

namespace linechop {

void WriteOrHoldError(HeldErrors& held, std::string_view bytes) {
    if (!held.holding) {
        WriteToStream(2, bytes);
        return;
    }
    try {
        held.lines.append(bytes);
    } catch (const std::bad_alloc&) {
        // Without memory to hold it, the line is lost; the screen and the status still tell.
    }
}

void ReleaseHeldErrors(HeldErrors& held) {
    held.holding = false;
    if (!held.lines.empty()) WriteToStream(2, held.lines);
    held.lines.clear();
}

}  // namespace linechop
