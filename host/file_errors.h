// The system's errno values as the program's run-time error numbers, and as
// the status codes of the system utilities.
#pragma once

#include <cstdint>

#include "host/dos_names.h"

namespace linechop {

// The operations that can fail, for the error-number table.
enum class FileAction : std::uint8_t { OpenInput, OpenOutput, Read, Write };

// The run-time error number of a failed system call (ENOENT of a last
// component only; a missing directory is decided by the lookup).
int FileErrorNumber(FileAction action, int systemError);
// The run-time error number of a name that cannot be used (52 excluded: an
// empty name is the caller's test).
int NameErrorNumber(NameProblem problem);
// Whether a system error says the file system has no room left (for data
// or for the user's quota).
bool IsLackOfRoom(int systemError);

// The system utilities' status codes.
inline constexpr std::int16_t kStatusFileNotFound = 2;
inline constexpr std::int16_t kStatusPathNotFound = 3;
inline constexpr std::int16_t kStatusTooManyOpen = 4;
inline constexpr std::int16_t kStatusAccessDenied = 5;
inline constexpr std::int16_t kStatusInvalidDrive = 15;
inline constexpr std::int16_t kStatusNoMoreFiles = 18;

// The status code of a failed system call, of a name problem, of a lookup.
std::int16_t StatusCode(int systemError);
std::int16_t StatusCode(NameProblem problem);

}  // namespace linechop
