// The Windows console host: the console's screen buffer as the grid, its
// key records as the keys, the real standard handles and clock.  It has the
// terminal host's shape, so that the program starts either the same way.
#pragma once

#include <memory>
#include <string>

#include "host/host.h"

namespace linechop {

class WindowsConsoleHost : public Host {
public:
    // Takes over the console, keeping the program's arguments as typed
    // (joined by blanks, in UTF-8).  On a start-up failure returns null and
    // says why in `failure` (one line for standard error).
    static std::unique_ptr<WindowsConsoleHost> Start(std::string& failure, std::string typedCommandLine = {});
    // Gives the console back as it was (modes, sizes, cursor); the last screen stays.
    virtual void Finish() = 0;
};

}  // namespace linechop
