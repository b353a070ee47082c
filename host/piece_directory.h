// The directory the pieces of a run go to, open, and what it holds of names
// of pieces.  Every file of a piece is made, opened, named and checked
// through the directory's descriptor, so that a directory renamed or
// replaced under the run changes nothing: the pieces go where the run began.
//
// The names of pieces are a prefix, three digits and a suffix
// ("NT" "001" ".OUT"); the listing knows, for each number, the entry whose
// name matches without regard to the case of a to z.  It is read again
// whenever the directory may have changed since: its status-change time is
// not the one seen, or it is and the file system's times are so coarse
// that a change in the same tick would not have shown (such a time is
// trusted only once its tick is over, or once the file system has shown
// that each change after a look gets a time of its own).  Only one thread
// at a time may use a PieceDirectory; nothing here takes memory once it is
// open.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "host/file_calls.h"

namespace linechop {

inline constexpr int kMostPieces = 999;
inline constexpr std::size_t kLongestPieceName = 63;

struct PieceDirectory {
    PieceDirectory() = default;
    PieceDirectory(const PieceDirectory&) = delete;
    PieceDirectory& operator=(const PieceDirectory&) = delete;
    ~PieceDirectory();

    int handle = -1;
    FileIdentity input;  // never a piece
    std::string prefix, suffix;

    // ---- the listing ----
    struct Entry {
        bool present = false;
        bool exact = false;                     // the piece's own name is there
        char name[kLongestPieceName + 1] = {};  // else the first in byte order that matches
    };
    std::unique_ptr<Entry[]> entries;  // by piece number, 1 to kMostPieces (made at the open)
    bool listed = false;
    std::int64_t changedSeconds = 0;
    long changedNanoseconds = 0;
    std::int64_t seenSeconds = 0;  // when that time was seen (the system's clock)
    long seenNanoseconds = 0;
    // Whether changes after a look get times of their own (two of the
    // program's own changes moved the time by less than any tick), or
    // times as coarse as a tick (one left it as it was).
    int ownChangesAfterTheClock = 0;
    bool fineTimes = false;
    bool coarseTimes = false;
    std::unique_ptr<char[]> buffer;        // for reading the entries
    bool linkByDescriptorRefused = false;  // the kernel links no descriptor itself: /proc's link is named
};

// Opens the directory (a host path) for the pieces named prefix, three
// digits and suffix, and reads it: false (errno set, and no descriptor kept)
// when it cannot be read.
bool OpenPieceDirectory(PieceDirectory& directory, const std::string& path, const std::string& prefix,
                        const std::string& suffix, const FileIdentity& input);

// The host name of piece number.
std::string PieceFileName(const PieceDirectory& directory, int number);

// Whether an entry of piece number's name, in any letters, is there (the
// listing read again when it may be out of date).
bool PieceNameTaken(PieceDirectory& directory, int number);

// Opens piece number for writing, as a piece is opened: a new file when no
// entry matches; else the entry that matches, as OpenForWritingAt opens it
// (a regular file as it is, a symbolic link replaced).  What was opened is
// checked: a regular file, the entry looked at, not the input (55 when it
// is: `isInput`).  truncationPending: an existing file with bytes in it, to
// be cut at the first write.
struct PieceFile {
    int handle = -1;
    int systemError = 0;
    bool isInput = false;
    bool truncationPending = false;
};
PieceFile OpenPieceFile(PieceDirectory& directory, int number);
// Only a new file, and only when no entry of its name is there in any
// letters: EEXIST otherwise.
PieceFile CreateNewPieceFile(PieceDirectory& directory, int number);
// A file of the directory without a name, for piece number.
PieceFile OpenUnnamedPieceFile(PieceDirectory& directory);
// Names the unnamed file piece number, when no entry of its name is there
// in any letters: 0, EEXIST, or the errno.
int NamePieceFile(PieceDirectory& directory, int handle, int number);
// Removes piece number's entry when it is still the file open as handle (a
// file the run made, to be made again): whether it was removed.
bool RemovePieceFile(PieceDirectory& directory, int handle, int number);

// Whether a file is the run's input (each host tells its files apart its
// own way).
bool IsTheInput(const PieceDirectory& directory, const FileIdentity& identity);
// The file opened for a piece, checked: a regular file and not the input
// (else closed, and isInput or ENXIO said); truncationPending when it has
// bytes.
PieceFile CheckedPieceFile(const PieceDirectory& directory, const OpenedFile& opened);

}  // namespace linechop
