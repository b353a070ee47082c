// The pieces' directory on Windows.  The file system itself finds a name in
// any letters, so no listing of the directory is kept: each question about
// a piece's name is asked of the file system at the moment it matters,
// through the directory's handle, and its answer is never stale.  Every
// file of a piece is made and opened relative to that handle (the native
// call takes a root directory), so a directory renamed or replaced under
// the run changes nothing.  Windows has no file without a name that gets one
// later: the pieces are written synchronously.
#include <cerrno>

#include "host/piece_directory.h"

namespace linechop {
namespace {

// Whether two identities are one file.  A volume not known (0: Wine cannot
// name the volume of a file in a directory renamed since it was opened)
// is taken for the other's: a piece is never written over the input.
bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.inode == b.inode && (a.device == b.device || a.device == 0 || b.device == 0);
}

}  // namespace

PieceDirectory::~PieceDirectory() {
    if (handle >= 0) CloseHandle(handle);
}

bool OpenPieceDirectory(PieceDirectory& d, const std::string& path, const std::string& prefix,
                        const std::string& suffix, const FileIdentity& input) {
    if (d.handle >= 0) CloseHandle(d.handle);
    d.handle = OpenDirectory(path);
    if (d.handle < 0) return false;
    d.prefix = prefix;
    d.suffix = suffix;
    d.input = input;
    d.listed = false;  // never: the file system is asked each time
    if (prefix.size() + 3 + suffix.size() > kLongestPieceName) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

bool IsTheInput(const PieceDirectory& d, const FileIdentity& identity) {
    return d.input.inode != 0 && SameFile(identity, d.input);
}

bool PieceNameTaken(PieceDirectory& d, int number) {
    FileKind kind = FileKind::Other;
    FileIdentity identity;
    // An entry that cannot be looked at (held without sharing, refused) is there all the same.
    return StatPathAt(d.handle, PieceFileName(d, number), kind, identity) || errno != ENOENT;
}

PieceFile OpenPieceFile(PieceDirectory& d, int number) {
    const std::string name = PieceFileName(d, number);
    // The input under the name, or through a link of that name, is the input.
    FileKind kind = FileKind::Other;
    FileIdentity identity;
    if (StatPathAt(d.handle, name, kind, identity) && IsTheInput(d, identity)) {
        PieceFile file;
        file.isInput = true;
        return file;
    }
    return CheckedPieceFile(d, OpenForWritingAt(d.handle, name));
}

PieceFile CreateNewPieceFile(PieceDirectory& d, int number) {
    // The file system refuses the name when an entry has it in any letters: EEXIST.
    const OpenedFile made = CreateForWriting(d.handle, PieceFileName(d, number));
    PieceFile file;
    file.handle = made.handle;
    file.systemError = made.systemError;
    return file;
}

PieceFile OpenUnnamedPieceFile(PieceDirectory&) {
    PieceFile file;
    file.systemError = EOPNOTSUPP;
    return file;
}

int NamePieceFile(PieceDirectory&, int, int) { return EOPNOTSUPP; }

// Only a file a writer made ahead is ever removed to be made again, and no
// writer runs here.
bool RemovePieceFile(PieceDirectory&, int, int) { return false; }

}  // namespace linechop
