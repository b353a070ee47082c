// The raw descriptor calls of the program's files and streams: opening,
// reading, writing, naming and closing them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace linechop {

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
// The same for the entry `name` of the directory open as `directory`.
bool StatPathAt(int directory, const std::string& name, FileKind& kind, FileIdentity& identity);

// The kind of a file by its mode bits (st_mode).
FileKind KindOf(mode_t mode);

// Every call below that can be interrupted is made again after EINTR, unless
// a terminating signal has been noted: then it fails with EINTR, and the
// caller ends the run on the signal.
//
// open(2) for reading (a FIFO without waiting for a writer: the caller
// waits with WaitForInput, then StartReadingFifo).  It describes the result.
OpenedFile OpenForReading(const std::string& path);
// open(2) of a directory, for reading it and for looking at it through the
// descriptor later: the descriptor, or -1 with errno set.
int OpenDirectory(const std::string& path);
// For writing, never through a symbolic link and never waiting: an existing
// regular file as it is (never cut here); a symbolic link that leads to a
// regular file or nowhere is replaced by a new file, and what it leads to is
// not touched; no entry: a new file created with the name as given.  A
// directory (or a link to one) fails with EISDIR, a FIFO, a socket or a
// device (or a link to one) with ENXIO, without being opened.  It describes
// the result.
OpenedFile OpenForWriting(const std::string& path);
// The same for the entry `name` of the directory open as `directory`: the
// look, the open and the check of what was opened all made through it.
OpenedFile OpenForWritingAt(int directory, const std::string& name);
// open(2) of a file that must not exist yet, for writing: the entry `name`
// of the directory open as `directory` (no walk of the directory's path,
// and the directory the one that was looked at), created with the name as
// given, a regular file of 0 bytes (EEXIST when there is one).
OpenedFile CreateForWriting(int directory, const std::string& name);
// A new file of the directory (a host path) that has no name yet: it goes
// when its descriptor is closed, unless it is given one first.  EOPNOTSUPP
// (or EISDIR, EINVAL) when the file system cannot make such a file.
OpenedFile OpenUnnamedFile(const std::string& directory);
// The same in the directory open as `directory`.
OpenedFile OpenUnnamedFileIn(int directory);
// Gives the unnamed file of the descriptor the name path: 0, or the errno
// (EEXIST when the name is taken).
int NameUnnamedFile(int handle, const std::string& path);
// The same for the entry `name` of the directory open as `directory`.
int NameUnnamedFile(int handle, int directory, const std::string& name);
// The same, where `descriptorRefused` remembers that the kernel refused to
// link a descriptor itself (so that the next naming goes the other way at once).
int NameUnnamedFile(int handle, int directory, const std::string& name, bool& descriptorRefused);
// A FIFO just opened for reading, once a writer has opened it (see
// WaitForInput): 0 (the bytes that were already there are read into
// `into`, `got` of them, none when the writer went without a word, and later
// reads wait for more), else the errno.
int StartReadingFifo(int handle, std::uint8_t* into, std::size_t size, long& got);
// A probe that does not block on a pipe and does not open one: can it be
// opened for reading, and is it no directory.  Nothing stays open.
bool CanOpenForReading(const std::string& path);

// read(2): bytes read, 0 at the end, -1 with errno set.
long ReadSome(int handle, std::uint8_t* into, std::size_t size);
// pread(2): the bytes at offset.
long ReadAt(int handle, std::uint8_t* into, std::size_t size, std::uint64_t offset);
// Waits up to `milliseconds` for something to read (or the end) on a
// stream: 1 when there is, 0 when the time passed or a signal came, -1
// with errno set.
int WaitForInput(int handle, int milliseconds);
// A second descriptor of the same open file (closed on exec), above the
// standard handles; -1 with errno set.
int DuplicateHandle(int handle);
// The kind, identity and size of an open file; false when it cannot be had.
bool DescribeHandle(int handle, FileKind& kind, FileIdentity& identity, std::uint64_t& size);
// Bytes and files (inodes) the file system of an open file still has for
// the process (UINT64_MAX when it does not tell).
void RoomOnFileSystem(int handle, std::uint64_t& bytes, std::uint64_t& files);
// Whether an open file lies on a file system kept in memory alone (tmpfs,
// ramfs), whose files cost no disk and whose reads cost no more than a copy.
bool OnMemoryFileSystem(int handle);
// Writes every byte (a partial write continued).  0 on success; otherwise
// the errno, ENOSPC when the system accepted no more bytes.
int WriteEverything(int handle, const std::uint8_t* data, std::size_t size);
// The same for the bytes of several places one after the other, in one call
// where the system takes them all (at most kMostGathered places).
inline constexpr int kMostGathered = 64;
struct BytesAt {
    const std::uint8_t* data;
    std::size_t size;
};
int WriteEverythingGathered(int handle, const BytesAt* parts, int count);
// Asks the file system of an open file to count the room that files let go
// of have given back (some count it only when their changes are committed).
void GiveRoomBack(int handle);
// Reads on from `offset` of a regular file: 0 or the errno.
int ReadFrom(int handle, std::uint64_t offset);
// Cuts the file to nothing: 0 or the errno.
int CutToEmpty(int handle);
// Cuts the file to its first `size` bytes and writes on from there: 0 or the errno.
int CutToSize(int handle, std::uint64_t size);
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

}  // namespace linechop
