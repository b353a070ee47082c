// The hint of a key awaited while the screen goes elsewhere: with standard
// output a file or a pipe and the keys still read from the console, the
// console's standard error names the question that waits, once per
// question, by its first line: the first line of the last paragraph
// written since the last key (lines between blank ones), its blanks run
// together.  The line editor's echo is part of the question it answers.
// Both hosts keep one, each for its own console.
#pragma once

#include <string>
#include <string_view>

namespace linechop {

struct KeyHint {
    bool wanted = false;   // keys from the console, the screen elsewhere, standard error the console
    bool due = false;      // a question was written since the last key
    std::string question;  // written since the last key (its end, at most a few KiB)
};

// Standard output took `bytes`; `echo` when the line editor wrote them.
void NoteStreamWritten(KeyHint& hint, std::string_view bytes, bool echo);
// The line for standard error before a wait, once: empty when none is due.
std::string TakeKeyHint(KeyHint& hint);
// A key was read: the next question starts afresh.
void NoteKeyRead(KeyHint& hint);

// The first line of the last paragraph of `text`, its blanks run together.
std::string QuestionLine(std::string_view text);

}  // namespace linechop
