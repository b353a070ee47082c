// The host of the system the program was built for, as the program starts
// it: the terminal host on Unix (terminal_host.cpp), the Windows console
// host on Windows (windows_host.cpp).  The program names neither.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/host.h"

namespace linechop {

// The program's arguments after its name, as the user typed them, in
// UTF-8.  On Windows they come from the console's own wide command line:
// main's are in the system's ANSI code page, which loses characters.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Takes over the console, keeping the arguments as typed (joined by single
// blanks) for Host::typedCommandLine.  On a start-up failure returns null and
// says why in `failure` (one line for standard error).  Destroying the host
// gives the console back as it was, the last screen left standing and the
// shell's next line at the start of a line.
std::unique_ptr<Host> StartSystemHost(std::string& failure, std::string typedCommandLine);

}  // namespace linechop
