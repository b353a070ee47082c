// What a directory held when it was last read, and whether it still holds it.
#include "host/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/dos_names.h"
#include "host/file_calls.h"

namespace linechop {
namespace {

// Identity and change time must all agree. The nanoseconds count as well, since two changes can
// fall within one second.
bool SameStatus(const DirectoryListing& listing, const struct stat& st) {
    return listing.device == static_cast<std::uint64_t>(st.st_dev) &&
           listing.inode == static_cast<std::uint64_t>(st.st_ino) && listing.changedSeconds == st.st_ctim.tv_sec &&
           listing.changedNanoseconds == st.st_ctim.tv_nsec;
}

void KeepStatus(DirectoryListing& listing, const struct stat& st) {
    listing.device = static_cast<std::uint64_t>(st.st_dev);
    listing.inode = static_cast<std::uint64_t>(st.st_ino);
    listing.changedSeconds = st.st_ctim.tv_sec;
    listing.changedNanoseconds = st.st_ctim.tv_nsec;
}

}  // namespace

// The listing owns handle, which is why it cannot be copied: two copies would close the same
// descriptor.
DirectoryListing::~DirectoryListing() {
    if (handle >= 0) ::close(handle);
}

bool ReadListing(DirectoryListing& listing, const std::string& directory) {
    // Cleared first, so that each early return below leaves a listing that ListingStillStands
    // refuses.
    listing.valid = false;
    listing.byFoldedName.clear();
    if (listing.handle >= 0) ::close(listing.handle);
    listing.handle = OpenDirectory(directory);
    if (listing.handle < 0) return false;
    // The status before the read: a change during the read shows as a
    // change at the next look.
    struct stat st {};
    if (::fstat(listing.handle, &st) != 0) return false;
    // The read gets a descriptor of its own: closedir closes the one given to fdopendir, while
    // handle must stay open for later fstat calls.
    const int reading = ::openat(listing.handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = reading >= 0 ? ::fdopendir(reading) : nullptr;
    if (dir == nullptr) {
        // fdopendir takes the descriptor over only when it succeeds.
        if (reading >= 0) ::close(reading);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        auto [it, added] = listing.byFoldedName.try_emplace(FoldedName(entryName), entryName);
        // readdir promises no order, so the smaller name is kept: of notes.txt and Notes.txt, both
        // under NOTES.TXT, Notes.txt stays.
        if (!added && entryName < it->second) it->second = entryName;
    }
    ::closedir(dir);
    listing.path = directory;
    KeepStatus(listing, st);
    listing.valid = true;
    return true;
}

bool ListingStillStands(const DirectoryListing& listing) {
    struct stat st {};
    return listing.valid && ::fstat(listing.handle, &st) == 0 && SameStatus(listing, st);
}

void NoteOwnEntry(DirectoryListing& listing, const std::string& entry) {
    if (!listing.valid) return;
    auto [it, added] = listing.byFoldedName.try_emplace(FoldedName(entry), entry);
    if (!added && entry < it->second) it->second = entry;
    struct stat st {};
    // The new time is taken without comparing it with the old one, so the listing has to be
    // current but for this entry when the call is made. If fstat fails, the listing must be read
    // again.
    if (::fstat(listing.handle, &st) == 0) KeepStatus(listing, st);
    else listing.valid = false;
}

std::string ListedMatch(const DirectoryListing& listing, const std::string& name) {
    // valid is not looked at here, so ask ListingStillStands first.
    auto it = listing.byFoldedName.find(FoldedName(name));
    return it == listing.byFoldedName.end() ? std::string() : it->second;
}

}  // namespace linechop
