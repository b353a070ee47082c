// What one directory held when it was last read, for lookups that need not
// read it again.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace linechop {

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

}  // namespace linechop
