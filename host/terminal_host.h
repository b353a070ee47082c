// The terminal host: a real terminal (raw mode, the grid drawn by diff, keys
// decoded from escape sequences) and the real standard handles and clock.
#pragma once

#include <memory>
#include <string>

#include "host/host.h"

namespace linechop {

class TerminalHost : public Host {
public:
    // Takes over the terminal, keeping the program's arguments as typed
    // (joined by blanks).  On a start-up failure returns null and says why
    // in `failure` (one line for standard error).
    static std::unique_ptr<TerminalHost> Start(std::string& failure, std::string typedCommandLine = {});
    // Gives the terminal back as it was (cursor shape, modes); the last screen stays.
    virtual void Finish() = 0;
};

}  // namespace linechop
