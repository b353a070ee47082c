// Small services of the system, the keyboard and the clock.  Names go through
// the host's file names: "\" or "/" between directories, drive C:, each
// component looked up without regard to case.
#include "toolkit/dos_utils.h"

#include <cerrno>

#include "host/directory_search.h"
#include "host/dos_names.h"
#include "host/file_calls.h"
#include "host/file_errors.h"
#include "host/host_clock.h"
#include "runtime/console.h"
#include "runtime/run_end.h"

namespace linechop {
namespace {

// The search record: the found entry's attribute, time, date, size, name.
constexpr std::size_t kAttributeOffset = 21;
constexpr std::size_t kTimeOffset = 22;
constexpr std::size_t kDateOffset = 24;
// Four bytes, stored as two words with the low one first, so the field ends exactly where the name
// begins.
constexpr std::size_t kSizeOffset = 26;
constexpr std::size_t kNameOffset = 30;
constexpr std::size_t kNameField = 13;  // twelve characters and a zero byte
// FindFirstFile hands this limit to the directory search, and FoundFileName demands a destination
// at least this long. A name within it leaves the last byte of the name field for the closing
// zero.
constexpr std::size_t kLongestFoundName = 12;

constexpr std::int16_t kDirectoryAttribute = 0x10;
constexpr std::uint8_t kReadOnly = 0x01, kDirectory = 0x10, kArchive = 0x20;

constexpr std::uint32_t kTicksPerCountedSecond = 18;

// Low byte first, whatever the byte order of the host.
void PutWord(std::uint8_t* at, unsigned value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Only the fields from the attribute onwards are written; the bytes before it keep what they held.
void FillSearchRecord(Machine& m, const FoundEntry& entry) {
    std::uint8_t* record = m.searchRecord.data();
    std::uint8_t attribute = entry.kind == FileKind::Directory ? kDirectory : kArchive;
    if (entry.readOnly) attribute |= kReadOnly;
    record[kAttributeOffset] = attribute;

    LocalDateTime local;
    // These defaults stay when the time cannot be converted or the year does not fit: seven bits
    // of year count from 1980, so 2107 is the last.
    unsigned time = 0, date = (1u << 5) | 1u;  // 1980-01-01, the earliest date there is
    if (LocalDateTimeOf(entry.modified, local) && local.year >= 1980 && local.year <= 2107) {
        // Hours sit from bit 11, minutes from bit 5, and seconds are halved to fit five bits:
        // 13:45:30 gives 26624 + 1440 + 15 = 28079.
        time = static_cast<unsigned>(local.hours << 11 | local.minutes << 5 | local.seconds / 2);
        // 15 March 2024 gives 44 * 512 + 3 * 32 + 15 = 22639.
        date = static_cast<unsigned>((local.year - 1980) << 9 | local.month << 5 | local.day);
    }
    PutWord(record + kTimeOffset, time);
    PutWord(record + kDateOffset, date);
    // A larger size is pinned to the greatest 32-bit value; plain truncation would show a file of
    // exactly 4 GiB as empty.
    std::uint32_t size = entry.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(entry.size);
    PutWord(record + kSizeOffset, size & 0xFFFF);
    PutWord(record + kSizeOffset + 2, size >> 16);

    // The whole field is rewritten, zeros after the name, so no tail of a longer earlier name
    // survives for FoundFileName to read.
    for (std::size_t i = 0; i < kNameField; ++i)
        record[kNameOffset + i] = i < entry.cp437Name.size() ? static_cast<std::uint8_t>(entry.cp437Name[i]) : 0;
}

}  // namespace

void FileExists(Machine& m, const Text& name, std::int16_t& exists) {
    exists = 0;
    if (name.empty()) return;
    DosName parsed = ParseDosName(name, Wildcards::Refused, m.typedCommandLine);
    if (parsed.problem != NameProblem::None) return;
    HostPath located = LocateDosName(parsed);
    if (located.presence == Presence::Found && CanOpenForReading(located.path)) exists = -1;
}

namespace {

// Whether the file at path is the file being split, under whatever name:
// the same file as the one its name leads to now.
bool IsTheInput(const Machine& m, const std::string& path) {
    // Every step that fails answers false, so DeleteFile refuses only when both files were
    // examined and their identities agree.
    if (m.inputName.empty()) return false;
    const DosName input = ParseDosName(m.inputName, Wildcards::Refused, m.typedCommandLine);
    if (input.problem != NameProblem::None) return false;
    const HostPath located = LocateDosName(input);
    FileKind kind = FileKind::Other;
    FileIdentity inputIdentity, identity;
    return located.presence == Presence::Found && StatPath(located.path, kind, inputIdentity) &&
           StatPath(path, kind, identity) && identity == inputIdentity;
}

}  // namespace

void DeleteFile(Machine& m, const Text& name, std::int16_t& status) {
    if (name.empty()) {
        status = kStatusFileNotFound;
        return;
    }
    DosName parsed = ParseDosName(name, Wildcards::Refused, m.typedCommandLine);
    if (parsed.problem != NameProblem::None) {
        status = StatusCode(parsed.problem);
        return;
    }
    HostPath located = LocateDosName(parsed);
    switch (located.presence) {
        case Presence::Found: {
            // The only copy of the input may be among the old pieces.
            if (IsTheInput(m, located.path)) {
                status = kStatusAccessDenied;
                return;
            }
            int error = RemoveFile(located.path);
            status = error == 0 ? 0 : StatusCode(error);
            return;
        }
        case Presence::Missing: status = kStatusFileNotFound; return;
        case Presence::DirectoryMissing: status = kStatusPathNotFound; return;
        case Presence::LookupFailed: status = StatusCode(located.systemError); return;
    }
}

void FindFirstFile(Machine& m, const Text& pattern, const std::int16_t& attribute, std::int16_t& status) {
    if (pattern.empty()) {
        status = -1;
        return;
    }
    DosName parsed = ParseDosName(pattern, Wildcards::InLastComponent, m.typedCommandLine);
    if (parsed.problem != NameProblem::None) {
        status = StatusCode(parsed.problem);
        return;
    }
    // Besides having nothing to match, an empty component list must not get past here: back()
    // below needs at least one.
    if (parsed.namesDirectory || parsed.components.empty()) {
        status = kStatusNoMoreFiles;
        return;
    }
    // The directory is settled first, so that a missing one reports path not found and not merely
    // that no entry matches.
    HostPath directory = LocateParentDirectory(parsed);
    if (directory.presence != Presence::Found) {
        status = directory.presence == Presence::LookupFailed ? StatusCode(directory.systemError) : kStatusPathNotFound;
        return;
    }
    FoundEntry entry;
    int error = FindDirectoryEntry(directory.path, parsed.components.back(), parsed.wildcards,
                                   (attribute & kDirectoryAttribute) != 0, kLongestFoundName, entry);
    if (error != 0) {
        status = error == ENOENT ? kStatusNoMoreFiles : StatusCode(error);
        return;
    }
    // Reached only after every failing return, which is what keeps the earlier record intact when
    // a search fails.
    FillSearchRecord(m, entry);
    status = 0;
}

void FoundFileName(Machine& m, Text& name, std::int16_t& length) {
    // The copy below assigns by index and never lengthens name, hence the check on its size
    // beforehand.
    if (name.size() < kLongestFoundName) {
        length = -1;
        return;
    }
    std::size_t count = 0;
    // The count limit stops a full twelve-character name; a shorter one stops at its zero.
    // README.TXT gives length 10 and leaves name[10] onwards alone.
    while (count < kLongestFoundName && m.searchRecord[kNameOffset + count] != 0) {
        name[count] = static_cast<char>(m.searchRecord[kNameOffset + count]);
        ++count;
    }
    length = static_cast<std::int16_t>(count);
}

void GetChoiceKey(Machine& m, const Text& allowed, Text& key, CallSite at) {
    Present(m, PresentReason::KeyWait);
    for (;;) {
        Key pressed;
        switch (m.host.readKey(pressed)) {
            // There is no break because RaiseRuntimeError must not return; otherwise control would
            // run on into the next case.
            case KeyStatus::NoKeyboard: RaiseRuntimeError(m, 62, at);
            // The continue restarts the outer loop and waits again, while the break below leaves
            // only the switch and goes on to examine the key.
            case KeyStatus::Signal: CheckSignals(m); continue;
            case KeyStatus::Key: break;
        }
        if (pressed.code == 0) continue;
        char folded = static_cast<char>(pressed.code);
        // Only the pressed key is folded, not the allowed set, so letters in the set must be
        // capitals: "YN" accepts a typed y.
        if (folded >= 'a' && folded <= 'z') folded = static_cast<char>(folded - 32);
        if (!allowed.empty() && allowed.find(folded) == Text::npos) continue;
        // Only the first character is replaced; a longer key keeps its remaining characters and
        // its length.
        if (key.empty()) key.push_back(folded);
        else key[0] = folded;
        return;
    }
}

void WaitSeconds(Machine& m, const std::uint16_t& seconds) {
    if (seconds == 0) return;
    Present(m, PresentReason::ClockWait);
    // Widened before multiplying: 65535 seconds make 1179630 ticks, far beyond 16 bits.
    std::uint32_t ticks = static_cast<std::uint32_t>(seconds) * kTicksPerCountedSecond;
    std::uint16_t last = static_cast<std::uint16_t>(m.host.tickCount());
    while (ticks > 0) {
        m.host.sleepUntilNextTick();
        CheckSignals(m);
        auto now = static_cast<std::uint16_t>(m.host.tickCount());
        // Testing for a difference, not for a greater value, lets the 16-bit count wrap from 65535
        // to 0 and still register. Each pass takes off at most one tick, however far the clock
        // moved during the sleep.
        if (now != last) --ticks;
        last = now;
    }
}

}  // namespace linechop
