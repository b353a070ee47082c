// The directory search: which entry of a directory a pattern finds.  The
// entries come from the file system's side (host/directory_entries.h).
#include "host/directory_search.h"

#include <cerrno>

#include "host/cp437.h"
#include "host/directory_entries.h"
#include "host/dos_names.h"

namespace linechop {

int FindDirectoryEntry(const std::string& directory, const std::string& patternComponent, bool wildcards,
                       bool directoriesToo, std::size_t maxLength, FoundEntry& found) {
    const std::string pattern = wildcards ? Utf8ToCp437(patternComponent) : std::string();
    std::string best;
    bool bestExact = false;
    FoundEntry bestFacts;
    // Whether an entry of this name could be the one found: it matches, and
    // it comes before the best so far.
    const auto wanted = [&](std::string_view hostName) {
        // Only names that come back unchanged from code page 437 can be named
        // by the program from a pattern; a cut name would name another file.
        // Without wildcards the entry is the one the pattern's name leads to.
        const std::string cp437 = Utf8ToCp437(hostName);  // a character for every character
        if (cp437.size() > maxLength || (wildcards && Cp437ToUtf8Name(cp437) != hostName)) return false;
        const bool exact = !wildcards && hostName == patternComponent;
        if (wildcards ? !MatchesPattern(cp437, pattern) : !SameNameIgnoringCase(hostName, patternComponent))
            return false;
        return !bestExact && (best.empty() || exact || hostName < best);
    };
    const auto take = [&](std::string_view hostName, const FoundEntry& facts) {
        if (facts.kind != FileKind::Regular && !(directoriesToo && facts.kind == FileKind::Directory)) return;
        best = hostName;
        bestExact = !wildcards && hostName == patternComponent;
        bestFacts = facts;
    };
    if (const int error = VisitDirectoryEntries(directory, wanted, take)) return error;
    if (best.empty()) return ENOENT;
    found = bestFacts;
    found.cp437Name = Utf8ToCp437(best);
    return 0;
}

}  // namespace linechop
