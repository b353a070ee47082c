// The screen's cells as the Windows console's, and the Windows system's
// errors as the program's error numbers.
#include <gtest/gtest.h>

#include <cerrno>

#include "host/file_errors.h"
#include "host/windows_cells.h"
#include "host/windows_errors.h"

namespace linechop {
namespace {

// Each row gives a character code, a PC attribute byte and the blink phase, and ConsoleCellOf must
// return the matching UTF-16 character and console attribute. The phase matters only when bit 7 of
// the attribute is set; that bit is cleared in the result whichever phase is showing.
TEST(WindowsCells, KeepTheAttributesColoursAndShowBlinkAsTheHostsOwn) {
    struct Case {
        std::uint8_t character, attribute;
        bool blinkShown;
        ConsoleCell cell;
    };
    // For the last row, 0xF1 has bit 7 set, so it blinks; clearing the bit leaves 0x71, blue on
    // grey. In the hidden phase the glyph becomes a blank but the attribute stays, so even a full
    // block leaves just its grey background.
    const Case cases[] = {
        {'A', 0x07, true, {u'A', 0x07}},
        {'A', 0x1E, false, {u'A', 0x1E}},       // no blink bit: the phase changes nothing
        {0xC9, 0x4F, true, {u'\u2554', 0x4F}},  // a frame corner, bright white on red
        {0x01, 0x70, true, {u'\u263A', 0x70}},  // codes below 32 are glyphs too
        {0x00, 0x07, true, {u' ', 0x07}},       // code 0 shows blank
        {0x7F, 0x02, true, {u'\u2302', 0x02}},  // and 127 is the house
        {'B', 0x8E, true, {u'B', 0x0E}},        // blinking, shown: the console's bit 7 never set
        {'B', 0x8E, false, {u' ', 0x0E}},       // hidden: its background only
        {0xDB, 0xF1, false, {u' ', 0x71}},      // a full block blinking on grey
    };
    // The casts to int make a failure print numbers; a std::uint8_t would go to the stream as a
    // raw character, code 0 included.
    for (const Case& c : cases)
        EXPECT_EQ(ConsoleCellOf(c.character, c.attribute, c.blinkShown), c.cell)
            << int(c.character) << " in " << int(c.attribute) << (c.blinkShown ? " shown" : " hidden");
}

TEST(WindowsErrors, GiveTheProgramsErrorNumbers) {
    namespace e = windows_error;
    struct Case {
        const char* what;
        std::uint32_t error;
        FileAction action;
        int number;
    };
    // The action takes part in the result: DiskFull gives 61 on a write but 67 when an output is
    // opened. FileErrorNumber sees only the action and the errno, so codes that differ under one
    // action need different errno values: for OpenInput, FileNotFound must end as 53 and
    // PathNotFound as 76.
    const Case cases[] = {
        {"a file held by another program", e::SharingViolation, FileAction::OpenOutput, 70},
        {"an input held by another program", e::SharingViolation, FileAction::OpenInput, 70},
        {"a locked range", e::LockViolation, FileAction::Write, 70},
        {"a read-only file", e::AccessDenied, FileAction::OpenOutput, 75},
        {"an input no one may read", e::AccessDenied, FileAction::OpenInput, 75},
        {"a write-protected disk", e::WriteProtect, FileAction::OpenOutput, 75},
        {"a missing directory, for output", e::PathNotFound, FileAction::OpenOutput, 76},
        {"a missing directory, for input", e::PathNotFound, FileAction::OpenInput, 76},
        {"a drive that is not there", e::InvalidDrive, FileAction::OpenOutput, 76},
        {"a missing input", e::FileNotFound, FileAction::OpenInput, 53},
        {"a full disk", e::DiskFull, FileAction::Write, 61},
        {"a full disk, the other code", e::HandleDiskFull, FileAction::Write, 61},
        {"a quota used up", e::DiskQuotaExceeded, FileAction::Write, 61},
        {"a file past the file system's size", e::FileTooLarge, FileAction::Write, 61},
        {"no room for a new entry", e::DiskFull, FileAction::OpenOutput, 67},
        {"too many open files", e::TooManyOpenFiles, FileAction::OpenOutput, 67},
        {"too many open files, for input", e::TooManyOpenFiles, FileAction::OpenInput, 67},
        {"a name past the limit", e::FilenameTooLong, FileAction::OpenOutput, 64},
        {"a name the system refuses", e::InvalidName, FileAction::OpenOutput, 64},
    };
    for (const Case& c : cases) EXPECT_EQ(FileErrorNumber(c.action, ErrnoOfWindowsError(c.error)), c.number) << c.what;
    // These codes are checked as errno values directly, with no file action involved.
    EXPECT_EQ(ErrnoOfWindowsError(e::AlreadyExists), EEXIST);
    EXPECT_EQ(ErrnoOfWindowsError(e::FileExists), EEXIST);
    EXPECT_EQ(ErrnoOfWindowsError(e::BrokenPipe), EPIPE);
    // Zero must stay zero, so that success is not turned into an error.
    EXPECT_EQ(ErrnoOfWindowsError(0), 0);
    // A code with no errno of its own falls back to EIO, never to 0, which would read as success.
    EXPECT_EQ(ErrnoOfWindowsError(999999), EIO);
}

}  // namespace
}  // namespace linechop
