// Files that stand in for a standard stream (linechop-sim's --stdin FILE and
// --stdout FILE), opened as a shell's redirection opens them: a FIFO waits
// for its other end, a file written is created or cut to nothing.  The
// handles are the file calls' (host/file_calls.h): read with ReadSome,
// written with WriteToStream, closed with CloseHandle.
#pragma once

#include <string>

namespace linechop {

// The handle, or -1 with the errno of the failure in `error`.
int OpenStreamForReading(const std::string& path, int& error);
int OpenStreamForWriting(const std::string& path, int& error);

}  // namespace linechop
