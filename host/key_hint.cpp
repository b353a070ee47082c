/*
 * Gathers what is written between two keys and turns it into one hint line. NoteStreamWritten
 * collects text and sets `due`, TakeKeyHint spends `due` but keeps the text, and NoteKeyRead drops
 * both. A second wait with no new output therefore gives an empty string.
 */
#include "host/key_hint.h"

#include <vector>

namespace linechop {
namespace {

constexpr std::string_view kKeyHint = "linechop: waiting for a key";
constexpr std::size_t kQuestionKept = 4096;  // the end of the text since the last key

}  // namespace

void NoteStreamWritten(KeyHint& hint, std::string_view bytes, bool echo) {
    if (!hint.wanted || echo) return;
    hint.due = true;
    hint.question.append(bytes);
    // Trimmed only past twice the limit, so small writes do not each shift the string: 8193 bytes
    // held become the last 4096.
    if (hint.question.size() > 2 * kQuestionKept) hint.question.erase(0, hint.question.size() - kQuestionKept);
}

std::string TakeKeyHint(KeyHint& hint) {
    if (!hint.due) return {};
    hint.due = false;
    const std::string line = QuestionLine(hint.question);
    return std::string(kKeyHint) + (line.empty() ? "" : ": " + line) + "\r\n";
}

void NoteKeyRead(KeyHint& hint) {
    hint.question.clear();
    hint.due = false;
}

std::string QuestionLine(std::string_view text) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;  // CR LF ends one line
            lines.emplace_back();
        } else {
            lines.back().push_back(text[i]);
        }
    }
    std::string first;
    bool inParagraph = false;
    for (const std::string& line : lines) {
        std::string plain;
        for (char c : line)
            if (c != ' ' || (!plain.empty() && plain.back() != ' ')) plain.push_back(c);
        while (!plain.empty() && plain.back() == ' ') plain.pop_back();
        if (plain.empty()) {
            // A blank line ends the paragraph but leaves `first` alone, so trailing blank lines
            // lose nothing: "A\n\nB  C\nD\n\n" gives "B C".
            inParagraph = false;
        } else if (!inParagraph) {
            first = plain;
            inParagraph = true;
        }
    }
    return first;
}

}  // namespace linechop
