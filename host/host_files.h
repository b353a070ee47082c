// The program's file names on the host's file system.  A name is a code page
// 437 text in the PC's form ("C:\DATA\NOTES.TXT", "..\OUT", "NT001.OUT"):
// "\" and "/" both separate directories, the only drive is C: (the host's root,
// its current directory the process's working directory), and every component
// is looked up without regard to the case of a to z.  On the disk a name is
// UTF-8.  Also here: the raw descriptor calls of the sequential files and the
// tables that turn the system's errno values into the program's error numbers
// and into the status codes of the system utilities.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace linechop {

// What the name itself says before any directory is looked at.
enum class NameProblem : std::uint8_t {
    None,
    Refused,  // a refused character, a wildcard, ".." above the root, too long
    Device,   // KYBD:, SCRN:, CONS:, COM1:, COM2:, LPT1: to LPT3:
    NoDrive,  // a drive other than C:, or the current directory cannot be had
};

// A name taken apart: the absolute path as host components (UTF-8), the
// working directory's included.
struct DosName {
    NameProblem problem = NameProblem::None;
    std::vector<std::string> components;
    // The name can only mean a directory: "C:" alone, a trailing separator, a
    // last component "." or "..".
    bool namesDirectory = false;
};

// Whether "*" and "?" may stand in the last component (a directory search).
enum class Wildcards : std::uint8_t { Refused, InLastComponent };

// Takes a name apart (no directory is read; only the working directory is
// asked for when the name is relative).  The name is used up to its first
// zero byte.
DosName ParseDosName(std::string_view cp437Name, Wildcards wildcards = Wildcards::Refused);

// How a name lies on the disk.
enum class Presence : std::uint8_t {
    Found,             // path is the entry (matched without regard to case)
    Missing,           // the directory exists; path is the name as written in it
    DirectoryMissing,  // a directory on the way does not exist or is no directory
    LookupFailed,      // the system refused a lookup: systemError says why
};

struct HostPath {
    Presence presence = Presence::Missing;
    std::string path;    // UTF-8, absolute
    int systemError = 0; // errno for LookupFailed (and ENAMETOOLONG for a path past the host's limit)
};

// What one directory held when it was last read: its names by their folded
// form (a to z as A to Z), each the first in byte order, and the directory's
// identity and status-change time of that moment.  Any entry made, removed
// or renamed in it changes that time, so the listing stands for the
// directory as long as the time is the one seen, once the program's own
// entries are taken in with theirs (NoteOwnEntry); a piece after piece then
// does not read a growing directory each time.
struct DirectoryListing {
    DirectoryListing() = default;
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;
    ~DirectoryListing();

    std::string path;
    int handle = -1;  // the directory read, open: looked at without a walk of its path
    bool valid = false;
    std::uint64_t device = 0, inode = 0;
    std::int64_t changedSeconds = 0;
    long changedNanoseconds = 0;
    std::unordered_map<std::string, std::string> byFoldedName;
};

// Reads the directory into the listing; false when it cannot be read.
bool ReadListing(DirectoryListing& listing, const std::string& directory);
// Whether the listing still stands for its directory: the directory read,
// changed by no one since (moving or replacing it is a change of it too).
bool ListingStillStands(const DirectoryListing& listing);
// After the program made the entry (a host name) in the listed directory:
// the listing takes it in, and the directory's time as it is now.
void NoteOwnEntry(DirectoryListing& listing, const std::string& entry);
// The listed entry that matches name (a host component) without regard to
// case, the first in byte order; empty when none does.
std::string ListedMatch(const DirectoryListing& listing, const std::string& name);

// Looks up every component in turn: an exact match wins, otherwise the first
// entry in byte order that matches without regard to the case of a to z.
// Every component but the last must be a directory.
HostPath LocateDosName(const DosName& name);
// The same for the directories only (all components but the last): presence
// Found means path is that directory.
HostPath LocateParentDirectory(const DosName& name);

// Case of a to z ignored, every other byte exact.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);
// Code page 437 names with "*" (any run) and "?" (any one character), case of
// a to z ignored.
bool MatchesPattern(std::string_view cp437Name, std::string_view cp437Pattern);

// The file's identity, for "is it already open".
struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class FileKind : std::uint8_t { Regular, Directory, CharacterDevice, Fifo, Other };

struct OpenedFile {
    int handle = -1;      // -1 when the open failed
    int systemError = 0;  // errno of the failure
    FileKind kind = FileKind::Other;
    FileIdentity identity;
    std::uint64_t size = 0;
};

// The kind and identity of the entry a path names (symbolic links followed);
// false when it cannot be had.
bool StatPath(const std::string& path, FileKind& kind, FileIdentity& identity);

// Every call below that can be interrupted is made again after EINTR, unless
// a terminating signal has been noted: then it fails with EINTR, and the
// caller ends the run on the signal.
//
// open(2) for reading (a FIFO without waiting for a writer: see
// StartReadingFifo).  It describes the result.
OpenedFile OpenForReading(const std::string& path);
// For writing, never through a symbolic link and never waiting: an existing
// regular file as it is (never cut here); a symbolic link that leads to a
// regular file or nowhere is replaced by a new file, and what it leads to is
// not touched; no entry: a new file created with the name as given.  A
// directory (or a link to one) fails with EISDIR, a FIFO, a socket or a
// device (or a link to one) with ENXIO, without being opened.  It describes
// the result.
OpenedFile OpenForWriting(const std::string& path);
// open(2) of a file that must not exist yet, for writing: created with the
// name as given, a regular file of 0 bytes (EEXIST when there is one).
OpenedFile CreateForWriting(const std::string& path);
// A new file of the directory (a host path) that has no name yet: it goes
// when its descriptor is closed, unless it is given one first.  EOPNOTSUPP
// (or EISDIR, EINVAL) when the file system cannot make such a file.
OpenedFile OpenUnnamedFile(const std::string& directory);
// Gives the unnamed file of the descriptor the name path: 0, or the errno
// (EEXIST when the name is taken).
int NameUnnamedFile(int handle, const std::string& path);
// A FIFO just opened for reading: 0 when a writer holds it (the bytes that
// were already there are read into `into`, `got` of them, and later reads
// wait for more); ENXIO when no writer has it open; else the errno.
int StartReadingFifo(int handle, std::uint8_t* into, std::size_t size, long& got);
// A probe that does not block on a pipe and does not open one: can it be
// opened for reading, and is it no directory.  Nothing stays open.
bool CanOpenForReading(const std::string& path);

// read(2): bytes read, 0 at the end, -1 with errno set.
long ReadSome(int handle, std::uint8_t* into, std::size_t size);
// Writes every byte (a partial write continued).  0 on success; otherwise
// the errno, ENOSPC when the system accepted no more bytes.
int WriteEverything(int handle, const std::uint8_t* data, std::size_t size);
// The same for the bytes of several places in turn, in one call where the
// system takes them all (at most kMostGathered places).
inline constexpr int kMostGathered = 64;
struct BytesAt {
    const std::uint8_t* data;
    std::size_t size;
};
int WriteEverythingGathered(int handle, const BytesAt* parts, int count);
// Cuts the file to nothing: 0 or the errno.
int CutToEmpty(int handle);
// Writes every byte to a stream (a terminal, a pipe, standard output).  A
// stream that fails loses the rest.  Once a terminating signal has been
// noted the run is ending, and nothing waits any more on a stream that does
// not take its bytes at once (nobody reading a pipe must not outlast a SIGTERM).
void WriteToStream(int handle, std::string_view bytes);
// Standard input, output and error that are closed are opened on /dev/null,
// so that no file the program opens takes their numbers (and the console's
// stream or a report land in a piece).  Called first thing at start.
void ReserveStandardHandles();
// close(2): 0, or the errno of a failure that may hide lost data (EINTR is no
// failure: the descriptor is gone either way).
int CloseHandle(int handle);

// The operations that can fail, for the error-number table.
enum class FileAction : std::uint8_t { OpenInput, OpenOutput, Read, Write };

// The run-time error number of a failed system call (ENOENT of a last
// component only; a missing directory is decided by the lookup).
int FileErrorNumber(FileAction action, int systemError);
// The run-time error number of a name that cannot be used (52 excluded: an
// empty name is the caller's test).
int NameErrorNumber(NameProblem problem);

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

// One directory entry found by a search.
struct FoundEntry {
    std::string cp437Name;
    FileKind kind = FileKind::Other;
    bool readOnly = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // seconds since the epoch
};

// The first entry, in byte order of the host names, of directory that
// matches the pattern (a last component of a DosName; exact match first when
// it has no wildcard) and is an ordinary file (or a directory, when
// directoriesToo).  Names that have no code page 437 form, or are longer than
// maxLength characters in it, are passed over.  0 when one was found, else
// the errno of the failure (ENOENT when nothing matched).
int FindDirectoryEntry(const std::string& directory, const std::string& patternComponent, bool directoriesToo,
                       std::size_t maxLength, FoundEntry& found);

// unlink(2) of a file (never a directory): 0 or the errno.  A read-only file
// (no write permission for anyone) is refused with EACCES, as the system the
// program's users know refuses it.
int RemoveFile(const std::string& path);

}  // namespace linechop
