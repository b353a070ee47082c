// Small services of the system, the keyboard and the clock.  None stops the
// program: failures come back as values.  Names are the program's (see
// host/dos_names.h); a name is used up to its first zero byte and is
// never cut.  Status codes: 2 file not found, 3 path not found (also a name
// with a refused character), 4 no handle left, 5 access denied (also a device
// name, or a directory given to DeleteFile), 15 a drive other than C:, 18 no
// entry matches.
#pragma once

#include <cstdint>

#include "runtime/call_site.h"
#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

// -1 when the name can be opened for reading (a directory cannot), else 0.
void FileExists(Machine& m, const Text& name, std::int16_t& exists);
// 0 when deleted, else the system's code (2 for an empty name).  The file
// being split (m.inputName), under any name, link or case, is never deleted:
// 5, access denied.
void DeleteFile(Machine& m, const Text& name, std::int16_t& status);
// 0 when an ordinary file (attribute 0; with 16 also a directory) matches the
// pattern ("*" and "?" in its last component); the entry is kept in the
// search record, which a failed search leaves as it was.  -1 for an empty
// pattern.  The record's name field holds twelve characters: a host name
// longer than that (or one with no code page 437 form) is passed over by the
// search, since a cut name would name another file.
void FindFirstFile(Machine& m, const Text& pattern, const std::int16_t& attribute, std::int16_t& status);
// The found name into the first characters of name (at least 12 long, else
// length -1 and name untouched); the rest of name keeps what it held.
void FoundFileName(Machine& m, Text& name, std::int16_t& length);
// Wait for a key of the allowed set (an empty set allows every key; letters
// a to z folded; extended keys ignored); no echo.  With no keyboard at all,
// error 62.
void GetChoiceKey(Machine& m, const Text& allowed, Text& key, CallSite at = CallSite::current());
// seconds x 18 changes of the clock tick, sleeping between them.
void WaitSeconds(Machine& m, const std::uint16_t& seconds);

}  // namespace linechop
