// Numbered sequential text files over block buffers.
//
// Input: the line rules of runtime/line_rules.h, over the blocks as they are
// read.  Output: lines are copied into the block, each followed by a
// carriage return and a line feed; a full block goes out when the next byte
// comes.  An existing file keeps its content until the first block goes out
// (or until it is closed with nothing written): that write is preceded by
// cutting it.
#include "runtime/text_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "host/dos_names.h"
#include "host/file_calls.h"
#include "host/file_errors.h"
#include "runtime/console.h"
#include "runtime/file_table.h"
#include "runtime/line_rules.h"
#include "runtime/run_end.h"

namespace linechop {
namespace {

constexpr std::size_t kDefaultBlockSize = 256 * 1024;
constexpr std::size_t kPageSize = 4096;
constexpr int kLastFileNumber = 255;

constexpr std::uint8_t kLineEnd[2] = {kCarriageReturn, kLineFeed};

FileTable& Files(Machine& m) { return *m.files; }

FileRecord* Find(Machine& m, int number) {
    auto it = Files(m).open.find(number);
    return it == Files(m).open.end() ? nullptr : it->second.get();
}

bool IsOpenElsewhere(Machine& m, const FileIdentity& identity) {
    for (auto& [number, record] : Files(m).open)
        if (record->device == identity.device && record->inode == identity.inode) return true;
    return false;
}

// The block size of the files opened now, and the bytes such a block takes: whole pages.
std::size_t BlockSize(const Machine& m) { return m.files->blockSize != 0 ? m.files->blockSize : kDefaultBlockSize; }
std::size_t AllocatedBlockBytes(const Machine& m) { return (BlockSize(m) + kPageSize - 1) / kPageSize * kPageSize; }

std::unique_ptr<FileRecord> MakeRecord(Machine& m, int handle, FileMode mode, const CallSite& at) {
    auto record = std::make_unique<FileRecord>();
    record->handle = handle;
    record->mode = mode;
    const std::size_t allocated = AllocatedBlockBytes(m);
    FileTable& files = Files(m);
    if (files.spareBlock && files.spareBlockSize == allocated) {
        record->buffer = std::move(files.spareBlock);
    } else {
        record->buffer.reset(TakeAlignedMemory(kPageSize, allocated));
        if (!record->buffer) RaiseRuntimeError(m, 7, at);  // the record lets the descriptor go
    }
    record->allocated = allocated;
    record->bufferSize = BlockSize(m);
    return record;
}

// ---- input ----

// Reads the next block; false at the end of the file.
bool Refill(Machine& m, FileRecord& r, const CallSite& at) {
    const long n = ReadSome(r.handle, r.buffer.get(), r.bufferSize);
    if (n < 0) {
        const int error = errno;
        CheckSignals(m);  // a read cut short by a terminating signal ends the run on it
        RaiseRuntimeError(m, FileErrorNumber(FileAction::Read, error), at);
    }
    r.byteCount = static_cast<std::size_t>(n);
    r.position = 0;
    CheckSignals(m);
    return n > 0;
}

// True when a byte can be read at position; the end of the input (the
// physical end, or a Ctrl-Z, which stays where it is) clears the flag for good.
bool HaveByte(Machine& m, FileRecord& r, const CallSite& at) {
    if (!r.moreInput) return false;
    if (r.position == r.byteCount && !Refill(m, r, at)) {
        r.moreInput = false;
        return false;
    }
    if (r.buffer.get()[r.position] == kCtrlZ) {
        r.moreInput = false;
        return false;
    }
    return true;
}

void Append(Machine& m, Text& line, const std::uint8_t* bytes, std::size_t count, const CallSite& at) {
    try {
        line.append(reinterpret_cast<const char*>(bytes), count);
    } catch (const std::bad_alloc&) {
        RaiseRuntimeError(m, 14, at);
    }
}

// ---- output ----

// Cuts a file still waiting for it, then writes what the block holds.
int WriteOut(FileRecord& r) {
    if (r.truncationPending) {
        if (int error = CutToEmpty(r.handle)) return error;
        r.truncationPending = false;
    }
    std::size_t held = r.position;
    r.position = 0;
    return held == 0 ? 0 : WriteEverything(r.handle, r.buffer.get(), held);
}

// Writes out, closes and forgets the file; the errno of the first failure.
int CloseRecord(Machine& m, int number) {
    auto it = Files(m).open.find(number);
    FileRecord& r = *it->second;
    int error = r.mode == FileMode::Output ? WriteOut(r) : 0;
    int closeError = CloseHandle(r.handle);
    r.handle = -1;
    if (error == 0 && r.mode == FileMode::Output) error = closeError;
    Files(m).spareBlock = std::move(r.buffer);
    Files(m).spareBlockSize = r.allocated;
    Files(m).open.erase(it);
    return error;
}

// A block that could not be written: the file is closed and the run ends.
[[noreturn]] void FailWrite(Machine& m, int number, int error, const CallSite& at) {
    auto it = Files(m).open.find(number);
    CloseHandle(it->second->handle);
    it->second->handle = -1;
    Files(m).open.erase(it);
    RaiseRuntimeError(m, FileErrorNumber(FileAction::Write, error), at);
}

// No look for signals here: a block often ends inside a line, and a run
// ended there would leave the line cut in the file.
void WriteBlock(Machine& m, int number, FileRecord& r, const CallSite& at) {
    if (int error = WriteOut(r)) FailWrite(m, number, error, at);
}

void Put(Machine& m, int number, FileRecord& r, const std::uint8_t* bytes, std::size_t count, const CallSite& at) {
    while (count > 0) {
        if (r.position == r.bufferSize) WriteBlock(m, number, r, at);
        std::size_t room = std::min(count, r.bufferSize - r.position);
        std::memcpy(r.buffer.get() + r.position, bytes, room);
        r.position += room;
        bytes += room;
        count -= room;
    }
}

}  // namespace

FileRecord::~FileRecord() {
    if (handle >= 0) CloseHandle(handle);
}

void OpenTextFile(Machine& m, const Text& name, int number, FileMode mode, CallSite at) {
    if (name.empty()) RaiseRuntimeError(m, 52, at);
    const bool input = mode == FileMode::Input;
    DosName parsed = ParseDosName(name, Wildcards::Refused, m.typedCommandLine);
    if (parsed.problem != NameProblem::None) RaiseRuntimeError(m, NameErrorNumber(parsed.problem), at);
    if (number < 1 || number > kLastFileNumber) RaiseRuntimeError(m, 52, at);
    if (Files(m).open.count(number) != 0) RaiseRuntimeError(m, 55, at);

    const FileAction action = input ? FileAction::OpenInput : FileAction::OpenOutput;
    HostPath located = LocateDosName(parsed);
    if (!input && located.presence == Presence::Found) {
        FileKind kind = FileKind::Other;
        FileIdentity identity;
        if (StatPath(located.path, kind, identity) && IsOpenElsewhere(m, identity)) RaiseRuntimeError(m, 55, at);
    }
    switch (located.presence) {
        case Presence::DirectoryMissing: RaiseRuntimeError(m, 76, at);
        case Presence::LookupFailed: RaiseRuntimeError(m, FileErrorNumber(action, located.systemError), at);
        case Presence::Missing:
            if (input) RaiseRuntimeError(m, 53, at);
            break;
        case Presence::Found: break;
    }

    OpenedFile opened = input ? OpenForReading(located.path) : OpenForWriting(located.path);
    if (opened.handle < 0) {
        if (opened.systemError == EINTR) CheckSignals(m);  // a FIFO's open waited for a reader
        RaiseRuntimeError(m, FileErrorNumber(action, opened.systemError), at);
    }
    int refusal = 0;
    if (opened.kind == FileKind::Directory) refusal = input ? 53 : 75;
    else if (!input && IsOpenElsewhere(m, opened.identity)) refusal = 55;  // it changed since the look
    if (refusal != 0) {
        FileRecord holder;  // lets the descriptor go
        holder.handle = opened.handle;
        RaiseRuntimeError(m, refusal, at);
    }

    auto record = MakeRecord(m, opened.handle, mode, at);
    record->characterDevice = opened.kind == FileKind::CharacterDevice;
    record->truncationPending = !input && opened.kind == FileKind::Regular && opened.size > 0;
    record->fullName = located.path;
    record->device = opened.identity.device;
    record->inode = opened.identity.inode;
    if (input && opened.kind == FileKind::Fifo) {
        // As cat does, the run waits for a writer; the screen is shown and
        // a terminating signal ends the wait meanwhile.  What a writer has
        // sent already is the first block.
        constexpr int kLookEveryMilliseconds = 30;
        for (;;) {
            const int ready = WaitForInput(record->handle, kLookEveryMilliseconds);
            if (ready < 0) RaiseRuntimeError(m, FileErrorNumber(action, errno), at);
            if (ready > 0) break;
            CheckSignals(m);
            Present(m, PresentReason::Progress);
        }
        long got = 0;
        int error = StartReadingFifo(record->handle, record->buffer.get(), record->bufferSize, got);
        if (error == EINTR) CheckSignals(m);
        if (error != 0) RaiseRuntimeError(m, FileErrorNumber(action, error), at);
        record->byteCount = static_cast<std::size_t>(got);
        if (got == 0) record->moreInput = false;  // the writer went without a word: an empty input
    }
    Files(m).open.emplace(number, std::move(record));
}

void ReadTextLine(Machine& m, int number, Text& line, CallSite at) {
    FileRecord* record = Find(m, number);
    if (record == nullptr) RaiseRuntimeError(m, 52, at);
    FileRecord& r = *record;
    if (r.mode == FileMode::Output) RaiseRuntimeError(m, 62, at);
    if (!HaveByte(m, r, at)) RaiseRuntimeError(m, 62, at);

    line.clear();
    LineState state;
    std::uint8_t out[512];
    for (;;) {
        LineScan scan;
        if (r.position == r.byteCount && !Refill(m, r, at)) {
            r.moreInput = false;
            scan = EndLines(state, out, sizeof out);
        } else {
            scan = ScanLines(state, r.buffer.get() + r.position, r.byteCount - r.position, out, sizeof out, 1);
            r.position += scan.taken;
        }
        Append(m, line, out, scan.written, at);
        switch (scan.stop) {
            case LineStop::Lines:
                if (state.inputEnded) r.moreInput = false;  // the Ctrl-Z stays where it is
                line.resize(line.size() - 2);               // the line end the rules gave it
                return;
            case LineStop::TooLong: RaiseRuntimeError(m, 5, at);
            case LineStop::Ended:
            case LineStop::Input:
            case LineStop::Output: break;
        }
    }
}

int AtEndOfFile(Machine& m, int number, CallSite at) {
    FileRecord* record = Find(m, number);
    if (record == nullptr) RaiseRuntimeError(m, 52, at);
    if (record->mode == FileMode::Output) RaiseRuntimeError(m, 54, at);
    return HaveByte(m, *record, at) ? 0 : -1;
}

void WriteTextLine(Machine& m, int number, const Text& text, CallSite at) {
    FileRecord* record = Find(m, number);
    if (record == nullptr) RaiseRuntimeError(m, 52, at);
    FileRecord& r = *record;
    if (r.mode == FileMode::Input) RaiseRuntimeError(m, 54, at);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    bool blockWritten = r.characterDevice;
    if (r.bufferSize - r.position >= text.size() + 2) {
        std::uint8_t* into = r.buffer.get() + r.position;
        std::memcpy(into, bytes, text.size());
        std::memcpy(into + text.size(), kLineEnd, 2);
        r.position += text.size() + 2;
    } else {
        Put(m, number, r, bytes, text.size(), at);
        Put(m, number, r, kLineEnd, 2, at);
        blockWritten = true;
    }
    if (r.characterDevice) WriteBlock(m, number, r, at);
    // A block went out: a signal noted meanwhile ends the run here, with the
    // line whole in the file.
    if (blockWritten) CheckSignals(m);
}

void CloseFile(Machine& m, std::initializer_list<int> numbers, CallSite at) {
    if (numbers.size() == 0) CloseAllFiles(m, at);
    for (int number : numbers) {
        if (Files(m).open.count(number) == 0) continue;
        if (int error = CloseRecord(m, number)) RaiseRuntimeError(m, FileErrorNumber(FileAction::Write, error), at);
    }
}

void CloseAllFiles(Machine& m, CallSite at) {
    int firstError = 0;
    while (!Files(m).open.empty()) {
        int error = CloseRecord(m, Files(m).open.begin()->first);
        if (firstError == 0) firstError = error;
    }
    if (firstError != 0) RaiseRuntimeError(m, FileErrorNumber(FileAction::Write, firstError), at);
}

void SetFileBlockSize(Machine& m, std::size_t bytes) { Files(m).blockSize = bytes; }

std::size_t FileBlockSize(const Machine& m) { return BlockSize(m); }

int OpenFileCount(const Machine& m) { return static_cast<int>(m.files->open.size()); }

InputHandover HandOverInput(Machine& m, int number) {
    InputHandover input;
    FileRecord* r = Find(m, number);
    if (r == nullptr || r->mode != FileMode::Input) return input;
    input.handle = r->handle;
    FileKind kind = FileKind::Other;
    FileIdentity identity;
    std::uint64_t size = 0;
    if (DescribeHandle(r->handle, kind, identity, size)) {
        input.kind = kind == FileKind::Directory ? FileKind::Other : kind;
        if (kind == FileKind::Regular) input.size = size;
    }
    input.identity = {r->device, r->inode};
    input.held = r->buffer.get() + r->position;
    input.heldSize = r->byteCount - r->position;
    input.ended = !r->moreInput;
    // From here on the input is read past the layer: it holds nothing more.
    r->position = r->byteCount;
    return input;
}

OutputHandover TakeOutputFile(Machine& m, int number) {
    OutputHandover output;
    auto it = Files(m).open.find(number);
    if (it == Files(m).open.end() || it->second->mode != FileMode::Output) return output;
    FileRecord& r = *it->second;
    output.handle = r.handle;
    output.truncationPending = r.truncationPending;
    output.path = r.fullName;
    r.handle = -1;
    Files(m).spareBlock = std::move(r.buffer);
    Files(m).spareBlockSize = r.allocated;
    Files(m).open.erase(it);
    return output;
}

}  // namespace linechop
