// The file calls on Windows, run under Wine (or on Windows): the faults
// Windows has (a read-only file, a missing directory, a file another
// process holds without sharing it), one file under two spellings, the
// kinds of what a name stands for, code page 437 names on the disk, the
// error numbers each fault gives, and the write engine's calls: pipes
// waited for, handles described, files cut and read at an offset, opens
// through a directory's handle, the pieces' directory.  A small runner of its own: it ends
// with "N passed, N failed".
//   windows_files_tests            run the tests
//   windows_files_tests --hold F   (the other process) hold F open, unshared,
//                                  until standard input ends
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/file_calls.h"
#include "host/file_errors.h"
#include "host/piece_directory.h"
#include "host/windows_paths.h"

namespace linechop {
namespace {

int failures = 0;

#define EXPECT(condition)                                                          \
    do {                                                                           \
        if (!(condition)) {                                                        \
            std::printf("  %s:%d: expected %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                            \
        }                                                                          \
    } while (0)

std::wstring Wide(const std::string& utf8) {
    const std::u16string text = Utf16Of(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string Narrow(const std::wstring& wide) { return Utf8Of(std::u16string(wide.begin(), wide.end())); }

// A scratch folder of the test's own under the system's temporary folder
// (under Wine, in the prefix the harness makes and removes).
std::string MakeScratch() {
    wchar_t temp[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH, temp);
    std::string dir = Narrow(temp) + "linechop-files-" + std::to_string(::GetCurrentProcessId()) + "-" +
                      std::to_string(::GetTickCount64());
    ::CreateDirectoryW(Wide(dir).c_str(), nullptr);
    return dir + "\\";
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    OpenedFile file = OpenForWriting(path);
    EXPECT(file.handle >= 0);
    if (file.handle < 0) return;
    EXPECT(CutToEmpty(file.handle) == 0);
    EXPECT(WriteEverything(file.handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) == 0);
    EXPECT(CloseHandle(file.handle) == 0);
}

std::string ReadFileBytes(const std::string& path) {
    OpenedFile file = OpenForReading(path);
    if (file.handle < 0) return "errno " + std::to_string(file.systemError);
    std::string out;
    std::uint8_t buffer[256];
    for (long n; (n = ReadSome(file.handle, buffer, sizeof buffer)) > 0;)
        out.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
    CloseHandle(file.handle);
    return out;
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(Wide(dir + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = Narrow(found.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

void AReadOnlyFileIsRefusedForWritingButRead(const std::string& dir) {
    const std::string path = dir + "KEEP.OUT";
    WriteFileBytes(path, "kept");
    EXPECT(::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
    OpenedFile file = OpenForWriting(path);
    EXPECT(file.handle < 0);
    EXPECT(file.systemError == EACCES);
    EXPECT(FileErrorNumber(FileAction::OpenOutput, file.systemError) == 75);
    EXPECT(ReadFileBytes(path) == "kept");
    // Writable again: opened as it is, cut at the first write, never before.
    EXPECT(::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL));
    file = OpenForWriting(path);
    EXPECT(file.handle >= 0 && file.kind == FileKind::Regular && file.size == 4);
    EXPECT(ReadFileBytes(path) == "kept");
    EXPECT(CutToEmpty(file.handle) == 0);
    EXPECT(WriteEverything(file.handle, reinterpret_cast<const std::uint8_t*>("new"), 3) == 0);
    EXPECT(CloseHandle(file.handle) == 0);
    EXPECT(ReadFileBytes(path) == "new");
}

void AMissingDirectoryIsError76(const std::string& dir) {
    const std::string path = dir + "NODIR\\NT001.OUT";
    OpenedFile out = OpenForWriting(path);
    EXPECT(out.handle < 0);
    EXPECT(FileErrorNumber(FileAction::OpenOutput, out.systemError) == 76);
    OpenedFile in = OpenForReading(path);
    EXPECT(in.handle < 0);
    EXPECT(FileErrorNumber(FileAction::OpenInput, in.systemError) == 76);
    EXPECT(OpenDirectory(dir + "NODIR") < 0);
    // A missing file in a directory that is there: 53 for input.
    in = OpenForReading(dir + "ABSENT.TXT");
    EXPECT(in.handle < 0 && in.systemError == ENOENT);
    EXPECT(FileErrorNumber(FileAction::OpenInput, in.systemError) == 53);
}

// The other process: holds the file open without sharing it, says so, and
// lets it go when its standard input ends.
int Hold(const char* path) {
    HANDLE held = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
    DWORD got = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &got, nullptr);
    char byte;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got > 0) {}
    ::CloseHandle(held);
    return 0;
}

void AFileHeldByAnotherProcessIsError70(const std::string& dir, const std::wstring& self) {
    const std::string path = dir + "HELD.OUT";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childIn = nullptr, feed = nullptr, childOut = nullptr, report = nullptr;
    EXPECT(::CreatePipe(&childIn, &feed, &inherit, 0) && ::CreatePipe(&report, &childOut, &inherit, 0));
    ::SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(report, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" + self + L"\" --hold \"" + Wide(path) + L"\"";
    PROCESS_INFORMATION child{};
    const bool started =
        ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
    EXPECT(started);
    ::CloseHandle(childIn);
    ::CloseHandle(childOut);
    if (!started) return;
    char said[8] = {};
    DWORD got = 0;
    EXPECT(::ReadFile(report, said, 5, &got, nullptr) && std::string(said, got) == "held\n");

    OpenedFile in = OpenForReading(path);
    EXPECT(in.handle < 0 && in.systemError == EBUSY);
    EXPECT(FileErrorNumber(FileAction::OpenInput, in.systemError) == 70);
    OpenedFile out = OpenForWriting(path);
    EXPECT(out.handle < 0);
    EXPECT(FileErrorNumber(FileAction::OpenOutput, out.systemError) == 70);

    ::CloseHandle(feed);  // the holder lets go
    EXPECT(::WaitForSingleObject(child.hProcess, 20000) == WAIT_OBJECT_0);
    ::CloseHandle(child.hProcess);
    ::CloseHandle(child.hThread);
    ::CloseHandle(report);
    in = OpenForReading(path);
    EXPECT(in.handle >= 0);
    if (in.handle >= 0) CloseHandle(in.handle);
}

void TwoSpellingsAreOneFile(const std::string& dir) {
    WriteFileBytes(dir + "Notes.txt", "one\r\n");
    WriteFileBytes(dir + "Other.txt", "two\r\n");
    OpenedFile upper = OpenForReading(dir + "NOTES.TXT");
    OpenedFile lower = OpenForReading(dir + "notes.txt");
    std::string slashed = dir + "Notes.txt";
    for (char& c : slashed)
        if (c == '\\') c = '/';
    OpenedFile slashes = OpenForReading(slashed);
    OpenedFile other = OpenForReading(dir + "Other.txt");
    EXPECT(upper.handle >= 0 && lower.handle >= 0 && slashes.handle >= 0 && other.handle >= 0);
    EXPECT(upper.identity == lower.identity);
    EXPECT(upper.identity == slashes.identity);
    EXPECT(!(upper.identity == other.identity));
    EXPECT(upper.identity.inode != 0);
    FileKind kind = FileKind::Other;
    FileIdentity identity;
    EXPECT(StatPath(dir + "nOtEs.TxT", kind, identity) && kind == FileKind::Regular && identity == upper.identity);
    for (const OpenedFile& f : {upper, lower, slashes, other})
        if (f.handle >= 0) CloseHandle(f.handle);
    // Written under another spelling, the file is the one there, its name
    // as it was.
    WriteFileBytes(dir + "NOTES.TXT", "three\r\n");
    EXPECT(ReadFileBytes(dir + "Notes.txt") == "three\r\n");
    int notes = 0;
    for (const std::string& name : Entries(dir)) notes += name == "Notes.txt" ? 1 : name == "NOTES.TXT" ? 100 : 0;
    EXPECT(notes == 1);
}

void DirectoriesAreNoFiles(const std::string& dir) {
    const std::string sub = dir + "SUB";
    EXPECT(::CreateDirectoryW(Wide(sub).c_str(), nullptr));
    OpenedFile in = OpenForReading(sub);
    EXPECT(in.handle >= 0 && in.kind == FileKind::Directory);
    if (in.handle >= 0) CloseHandle(in.handle);
    OpenedFile out = OpenForWriting(sub);
    EXPECT(out.handle < 0 && out.systemError == EISDIR);
    EXPECT(FileErrorNumber(FileAction::OpenOutput, out.systemError) == 75);
    EXPECT(!CanOpenForReading(sub));
    FileKind kind = FileKind::Other;
    FileIdentity identity;
    EXPECT(StatPath(sub, kind, identity) && kind == FileKind::Directory);
    WriteFileBytes(dir + "PLAIN.TXT", "x");
    EXPECT(CanOpenForReading(dir + "PLAIN.TXT"));
    EXPECT(OpenDirectory(dir + "PLAIN.TXT") < 0 && errno == ENOTDIR);
}

void PiecesAreMadeInTheDirectoryTheHandleHolds(const std::string& dir) {
    const std::string pieces = dir + "PIECES";
    EXPECT(::CreateDirectoryW(Wide(pieces).c_str(), nullptr));
    const int handle = OpenDirectory(pieces);
    EXPECT(handle >= 0);
    if (handle < 0) return;
    // The directory renamed after it was opened: the pieces go where it is now.
    EXPECT(::MoveFileW(Wide(pieces).c_str(), Wide(dir + "MOVED").c_str()));
    OpenedFile piece = CreateForWriting(handle, "NT001.OUT");
    EXPECT(piece.handle >= 0);
    if (piece.handle >= 0) {
        EXPECT(WriteEverything(piece.handle, reinterpret_cast<const std::uint8_t*>("line\r\n"), 6) == 0);
        EXPECT(CloseHandle(piece.handle) == 0);
    }
    OpenedFile again = CreateForWriting(handle, "nt001.out");
    EXPECT(again.handle < 0 && again.systemError == EEXIST);
    EXPECT(ReadFileBytes(dir + "MOVED\\NT001.OUT") == "line\r\n");
    CloseHandle(handle);
}

void CodePage437NamesReachTheDiskAsTheirGlyphs(const std::string& dir) {
    const std::string name = Cp437ToUtf8Name("\x82T\xb0.OUT");  // é T ░
    WriteFileBytes(dir + name, "x");
    bool found = false;
    for (const std::string& entry : Entries(dir)) found = found || entry == "\xc3\xa9T\xe2\x96\x91.OUT";
    EXPECT(found);
}

void NamesPastTheOldLimitWork(const std::string& dir) {
    std::string path = dir;
    for (int level = 0; level < 6; ++level) {
        path += std::string(50, static_cast<char>('A' + level));
        const std::u16string longForm = SystemPath(path);
        EXPECT(::CreateDirectoryW(std::wstring(longForm.begin(), longForm.end()).c_str(), nullptr));
        path += "\\";
    }
    path += "NT001.OUT";
    EXPECT(path.size() > 300);
    WriteFileBytes(path, "deep");
    EXPECT(ReadFileBytes(path) == "deep");
}

void APipeEndsWhenItsWriterGoes() {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    EXPECT(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    EXPECT(WriteEverything(::HandleToLong(writeEnd), reinterpret_cast<const std::uint8_t*>("hi"), 2) == 0);
    ::CloseHandle(writeEnd);
    std::uint8_t buffer[8];
    EXPECT(ReadSome(::HandleToLong(readEnd), buffer, sizeof buffer) == 2);
    EXPECT(ReadSome(::HandleToLong(readEnd), buffer, sizeof buffer) == 0);
    ::CloseHandle(readEnd);
}

// The calls of the write engine on a pipe: a wait that sees no bytes
// yet, then the bytes, then the end; the first bytes read when it is taken
// up; what the handle is.
void APipeIsWaitedForAndDescribed() {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    EXPECT(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    const int in = ::HandleToLong(readEnd), out = ::HandleToLong(writeEnd);
    const ULONGLONG before = ::GetTickCount64();
    EXPECT(WaitForInput(in, 60) == 0);
    EXPECT(::GetTickCount64() - before >= 50);  // it waited, and did not spin through at once
    EXPECT(WriteEverything(out, reinterpret_cast<const std::uint8_t*>("first"), 5) == 0);
    EXPECT(WaitForInput(in, 1000) == 1);
    std::uint8_t buffer[16] = {};
    long got = -1;
    EXPECT(StartReadingFifo(in, buffer, sizeof buffer, got) == 0 && got == 5);
    EXPECT(std::string(reinterpret_cast<char*>(buffer), 5) == "first");
    FileKind kind = FileKind::Other;
    FileIdentity identity;
    std::uint64_t size = 1;
    EXPECT(DescribeHandle(in, kind, identity, size) && kind == FileKind::Fifo);
    ::CloseHandle(writeEnd);
    EXPECT(WaitForInput(in, 1000) == 1);  // the end is there to read
    EXPECT(ReadSome(in, buffer, sizeof buffer) == 0);
    ::CloseHandle(readEnd);
}

// The calls of the write engine on a file: described, duplicated (one
// position for both), read at an offset, cut to a size and written on from
// there, and the room left on its volume.
void AFileIsDescribedCutAndReadAtAnOffset(const std::string& dir) {
    const std::string path = dir + "CUT.OUT";
    WriteFileBytes(path, "abcdefghij");
    OpenedFile file = OpenForWriting(path);
    EXPECT(file.handle >= 0);
    if (file.handle < 0) return;
    FileKind kind = FileKind::Other;
    FileIdentity identity;
    std::uint64_t size = 0;
    EXPECT(DescribeHandle(file.handle, kind, identity, size));
    EXPECT(kind == FileKind::Regular && size == 10 && identity == file.identity && identity.inode != 0);
    EXPECT(CutToSize(file.handle, 4) == 0);
    const int copy = DuplicateHandle(file.handle);
    EXPECT(copy > 2);
    EXPECT(WriteEverything(copy, reinterpret_cast<const std::uint8_t*>("XY"), 2) == 0);
    EXPECT(CloseHandle(copy) == 0);
    EXPECT(CloseHandle(file.handle) == 0);
    EXPECT(ReadFileBytes(path) == "abcdXY");
    OpenedFile in = OpenForReading(path);
    EXPECT(in.handle >= 0);
    if (in.handle < 0) return;
    std::uint8_t buffer[8] = {};
    EXPECT(ReadAt(in.handle, buffer, 3, 2) == 3 && std::string(reinterpret_cast<char*>(buffer), 3) == "cdX");
    EXPECT(ReadAt(in.handle, buffer, 8, 6) == 0);  // past the end
    std::uint64_t bytes = 0, files = 0;
    RoomOnFileSystem(in.handle, bytes, files);
    EXPECT(bytes > 0 && bytes != UINT64_MAX);
    EXPECT(WaitForInput(in.handle, 1000) == 1);
    CloseHandle(in.handle);
}

// Opens through a directory's handle: an existing file as it is, a new one
// made, a read-only one and a directory refused; a file without a name
// never to be had.
void OpensThroughADirectorysHandle(const std::string& dir) {
    const std::string at = dir + "AT";
    EXPECT(::CreateDirectoryW(Wide(at).c_str(), nullptr));
    WriteFileBytes(at + "\\OLD.OUT", "old");
    WriteFileBytes(at + "\\KEEP.OUT", "kept");
    EXPECT(::SetFileAttributesW(Wide(at + "\\KEEP.OUT").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT(::CreateDirectoryW(Wide(at + "\\SUB.OUT").c_str(), nullptr));
    const int handle = OpenDirectory(at);
    EXPECT(handle >= 0);
    if (handle < 0) return;
    OpenedFile old = OpenForWritingAt(handle, "old.out");
    EXPECT(old.handle >= 0 && old.kind == FileKind::Regular && old.size == 3);
    FileKind kind = FileKind::Other;
    FileIdentity identity;
    EXPECT(StatPathAt(handle, "OLD.OUT", kind, identity) && kind == FileKind::Regular && identity == old.identity);
    if (old.handle >= 0) CloseHandle(old.handle);
    EXPECT(ReadFileBytes(at + "\\OLD.OUT") == "old");  // never cut here
    OpenedFile made = OpenForWritingAt(handle, "NEW.OUT");
    EXPECT(made.handle >= 0 && made.kind == FileKind::Regular);
    if (made.handle >= 0) CloseHandle(made.handle);
    EXPECT(StatPathAt(handle, "NEW.OUT", kind, identity));
    EXPECT(OpenForWritingAt(handle, "KEEP.OUT").systemError == EACCES);
    EXPECT(OpenForWritingAt(handle, "SUB.OUT").systemError == EISDIR);
    EXPECT(!StatPathAt(handle, "NONE.OUT", kind, identity) && errno == ENOENT);
    EXPECT(OpenUnnamedFileIn(handle).systemError == EOPNOTSUPP);
    EXPECT(::SetFileAttributesW(Wide(at + "\\KEEP.OUT").c_str(), FILE_ATTRIBUTE_NORMAL));
    CloseHandle(handle);
}

// The pieces' directory: a piece made where none is, one there in other
// letters opened as it is (to be cut at its first write), the input under
// a piece's name refused, a new piece refused where its name is taken in
// any letters, and every piece in the directory that was opened, wherever
// it has moved since.
void PiecesGoToTheDirectoryThatWasOpened(const std::string& dir) {
    const std::string at = dir + "RUN";
    EXPECT(::CreateDirectoryW(Wide(at).c_str(), nullptr));
    WriteFileBytes(at + "\\nt002.out", "old piece");
    WriteFileBytes(at + "\\NT003.OUT", "the input");
    WriteFileBytes(at + "\\Nt004.Out", "taken");
    FileKind kind = FileKind::Other;
    FileIdentity input;
    EXPECT(StatPath(at + "\\NT003.OUT", kind, input));
    PieceDirectory pieces;
    EXPECT(OpenPieceDirectory(pieces, at, "NT", ".OUT", input));
    EXPECT(::MoveFileW(Wide(at).c_str(), Wide(dir + "RUN-MOVED").c_str()));
    EXPECT(!PieceNameTaken(pieces, 1) && PieceNameTaken(pieces, 2) && PieceNameTaken(pieces, 4));
    PieceFile first = OpenPieceFile(pieces, 1);
    EXPECT(first.handle >= 0 && !first.truncationPending);
    if (first.handle >= 0) CloseHandle(first.handle);
    PieceFile second = OpenPieceFile(pieces, 2);
    EXPECT(second.handle >= 0 && second.truncationPending);
    if (second.handle >= 0) CloseHandle(second.handle);
    PieceFile third = OpenPieceFile(pieces, 3);
    EXPECT(third.handle < 0 && third.isInput);
    EXPECT(CreateNewPieceFile(pieces, 4).systemError == EEXIST);
    PieceFile fifth = CreateNewPieceFile(pieces, 5);
    EXPECT(fifth.handle >= 0);
    if (fifth.handle >= 0) CloseHandle(fifth.handle);
    EXPECT(OpenUnnamedPieceFile(pieces).systemError == EOPNOTSUPP);
    std::vector<std::string> names = Entries(dir + "RUN-MOVED\\");
    std::sort(names.begin(), names.end());
    EXPECT((names == std::vector<std::string>{"NT001.OUT", "NT003.OUT", "NT005.OUT", "Nt004.Out", "nt002.out"}));
    EXPECT(ReadFileBytes(dir + "RUN-MOVED\\NT003.OUT") == "the input");
}

}  // namespace
}  // namespace linechop

int main(int argc, char** argv) {
    using namespace linechop;
    if (argc == 3 && std::string(argv[1]) == "--hold") return Hold(argv[2]);
    wchar_t self[MAX_PATH + 1];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::string dir = MakeScratch();
    const std::vector<std::pair<const char*, std::function<void()>>> tests = {
        {"AReadOnlyFileIsRefusedForWritingButRead", [&] { AReadOnlyFileIsRefusedForWritingButRead(dir); }},
        {"AMissingDirectoryIsError76", [&] { AMissingDirectoryIsError76(dir); }},
        {"AFileHeldByAnotherProcessIsError70", [&] { AFileHeldByAnotherProcessIsError70(dir, self); }},
        {"TwoSpellingsAreOneFile", [&] { TwoSpellingsAreOneFile(dir); }},
        {"DirectoriesAreNoFiles", [&] { DirectoriesAreNoFiles(dir); }},
        {"PiecesAreMadeInTheDirectoryTheHandleHolds", [&] { PiecesAreMadeInTheDirectoryTheHandleHolds(dir); }},
        {"CodePage437NamesReachTheDiskAsTheirGlyphs", [&] { CodePage437NamesReachTheDiskAsTheirGlyphs(dir); }},
        {"NamesPastTheOldLimitWork", [&] { NamesPastTheOldLimitWork(dir); }},
        {"APipeEndsWhenItsWriterGoes", [] { APipeEndsWhenItsWriterGoes(); }},
        {"APipeIsWaitedForAndDescribed", [] { APipeIsWaitedForAndDescribed(); }},
        {"AFileIsDescribedCutAndReadAtAnOffset", [&] { AFileIsDescribedCutAndReadAtAnOffset(dir); }},
        {"OpensThroughADirectorysHandle", [&] { OpensThroughADirectorysHandle(dir); }},
        {"PiecesGoToTheDirectoryThatWasOpened", [&] { PiecesGoToTheDirectoryThatWasOpened(dir); }},
    };
    int passed = 0, failed = 0;
    for (const auto& [name, run] : tests) {
        const int before = failures;
        run();
        const bool ok = failures == before;
        std::printf("%s WindowsFiles.%s\n", ok ? "[  OK  ]" : "[FAILED]", name);
        (ok ? passed : failed) += 1;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
