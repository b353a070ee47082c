// The line rules of the text files, over bytes as they come, block after
// block: what a line is, where the input ends, and the bytes a line becomes
// when it is written again (its characters, then a carriage return and a
// line feed).  The sequential files read a line at a time with them; the
// split takes many lines at once.
//
// A carriage return ends a line, and a line feed right after it belongs to
// that line end; a line feed alone stays in the line, and so does a
// carriage return that directly follows one; zero bytes are dropped (and
// part a line feed from a carriage return); a Ctrl-Z ends the input for
// good and stays unread; the physical end ends the last line.  A line holds
// at most 32767 characters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace linechop {

// The bytes the rules look at.
inline constexpr std::uint8_t kCarriageReturn = 13;
inline constexpr std::uint8_t kLineFeed = 10;
inline constexpr std::uint8_t kCtrlZ = 26;

// Where the rules stand between two calls.
struct LineState {
    bool inLine = false;           // a line has begun (a byte of it was taken) and is not complete
    bool afterLineFeed = false;    // the byte taken last was a line feed of the line
    bool endedByReturn = false;    // a carriage return ended the line: the next byte is looked at first
    bool changed = false;          // the line holds a byte that its written form does not
    std::uint8_t lineEndLeft = 0;  // bytes of the written line end (CR LF) still to go out
    std::size_t length = 0;        // characters of the line so far
    bool inputEnded = false;       // a Ctrl-Z was met: nothing more is taken
};

enum class LineStop : std::uint8_t {
    Lines,    // the lines asked for are complete
    Input,    // every byte given was taken: more are needed
    Output,   // the room for output is used up (possibly within a line)
    Ended,    // a Ctrl-Z ends the input (it, and the bytes after it, are not taken)
    TooLong,  // the line would pass 32767 characters; the byte that would is not taken
};

struct LineScan {
    std::size_t taken = 0;     // input bytes taken
    std::size_t written = 0;   // output bytes written
    std::size_t lines = 0;     // lines completed: their line ends written whole
    std::size_t complete = 0;  // output bytes up to the end of the last line completed
    LineStop stop = LineStop::Input;
};

// Takes bytes of [in, in + size) by the rules and writes what the lines
// become to out (at most room bytes), until maxLines lines are complete or
// another stop comes.  A line is complete once its line end is written; the
// characters of a line still open are written as they come.  With
// stopAtPlainLine, it also stops (as Lines) after completing a line whose
// written form is its bytes as they were, for a caller who takes runs of
// such lines another way.
LineScan ScanLines(LineState& state, const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t room,
                   std::size_t maxLines, bool stopAtPlainLine = false);

// The physical end of the input: the open line, or the one a carriage return
// ended, is complete.  Writes what is left of its line end to out (at most
// room bytes): stop Lines once it is all out (lines 1 when a line was
// completed so), Output when more room is needed.
LineScan EndLines(LineState& state, std::uint8_t* out, std::size_t room);

// Between lines: none open, nothing of one left to write.
inline bool BetweenLines(const LineState& state) {
    return !state.inLine && !state.endedByReturn && state.lineEndLeft == 0;
}

}  // namespace linechop
