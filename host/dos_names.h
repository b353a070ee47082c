// The program's file names on the host's file system.  A name is a code page
// 437 text in the PC's form ("C:\DATA\NOTES.TXT", "..\OUT", "NT001.OUT"):
// "\" and "/" both separate directories, the only drive is C: (on Unix the
// host's root, on Windows the working directory's volume; its current
// directory the process's working directory), and every component is looked
// up without regard to the case of a to z.  On the disk a name is UTF-8
// (UTF-16 on Windows).  On Unix a relative name stays relative: it is looked
// up from the working directory itself, so that no directory above it need
// be searchable and its depth has no limit.  On Windows names that the
// system takes for devices, or would change, are refused.
//
// The typed spelling: the program reads its command line folded to upper
// case in code page 437, where a character it lacks is a "?".  A name whose
// text came from the command line is looked up first by the bytes the user
// typed for it (so `notes.txt` beside `Notes.txt`, and `отчёт.txt`, are the
// files typed), and only then by the folded text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace linechop {

// What the name itself says before any directory is looked at.
enum class NameProblem : std::uint8_t {
    None,
    Refused,  // a refused character, a wildcard, ".." above the root, too long
    Device,   // KYBD:, SCRN:, CONS:, COM1:, COM2:, LPT1: to LPT3:
    NoDrive,  // a drive other than C:, or the current directory cannot be had
};

// The command line as the user typed it, beside the code page 437 text the
// program reads: character i of `folded` (a to z folded, the leading blanks
// dropped, as the program has it) stands for the typed bytes up to ends[i],
// from ends[i - 1] (from 0 for the first).  Empty when nothing was typed.
struct TypedCommandLine {
    std::string folded;
    std::string bytes;
    std::vector<std::size_t> ends;
};

// The typed command line of the program's arguments as typed (joined by
// single blanks) and the code page 437 command line it was given; empty
// when the two do not tell the same text.
TypedCommandLine ReadTypedCommandLine(std::string_view typed, std::string_view cp437CommandLine);

// A name taken apart: where it starts, and its host components (UTF-8),
// none of them "." or "..".
struct DosName {
    NameProblem problem = NameProblem::None;
    // It starts at the root ("\DATA"), or else in the working directory, after
    // as many steps up to the parent as the name begins with ("..\..\OUT").
    bool fromRoot = false;
    std::size_t levelsUp = 0;
    // Each component as written: its code page 437 text in UTF-8, with the
    // typed bytes of the characters code page 437 lacks (what a new file is
    // named), and beside it the bytes typed for the whole component when the
    // command line holds all of it (else empty), which a lookup tries first.
    std::vector<std::string> components;
    std::vector<std::string> typedComponents;
    // The name can only mean a directory: "C:" alone, a trailing separator, a
    // last component "." or "..".
    bool namesDirectory = false;
    // The last component holds "*" or "?" as wildcards (a directory search).
    bool wildcards = false;
};

// Whether "*" and "?" may stand in the last component (a directory search).
enum class Wildcards : std::uint8_t { Refused, InLastComponent };

// Takes a name apart (no directory is read; a relative name looks at the
// working directory, and at its parents when it climbs above it, so that ".."
// above the root is refused).  The name is used up to its first zero byte.
// The beginning of the name that is a field of the typed command line (its
// text up to a "/"), whole or up to a "00" in it (where a piece's base ends),
// takes the bytes typed there; a name that more than one field could have
// given with different bytes takes none (names typed into the line editor
// seldom begin with a whole field, and keep the folded text).
DosName ParseDosName(std::string_view cp437Name, Wildcards wildcards = Wildcards::Refused,
                     const TypedCommandLine& typed = {});

// How a name lies on the disk.
enum class Presence : std::uint8_t {
    Found,             // path is the entry (matched without regard to case)
    Missing,           // the directory exists; path is the name as written in it
    DirectoryMissing,  // a directory on the way does not exist or is no directory
    LookupFailed,      // the system refused a lookup: systemError says why
};

struct HostPath {
    Presence presence = Presence::Missing;
    // UTF-8.  On Unix absolute ("/data/notes.txt") for a name from the
    // root, else relative to the working directory and always with a
    // directory part ("./notes.txt", "../out/NT001.OUT", "." for the
    // directory itself).  On Windows always absolute ("C:\work\NT001.OUT",
    // "\\server\share\NT001.OUT"), "\" between its parts.
    std::string path;
    int systemError = 0;  // errno for LookupFailed (and ENAMETOOLONG for a path past the host's limit)
};

// Looks up every component, one after the other: the typed spelling wins,
// then an exact match, otherwise the first entry in byte order that matches
// without regard to the case of a to z.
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
// The name with a to z as A to Z, every other byte as it is.
std::string FoldedName(std::string_view name);

}  // namespace linechop
