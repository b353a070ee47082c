/*
 * Walks the text once with an index that only moves forward, past the program's name and then word
 * by word, building each word in UTF-16 and converting it when whole.
 */
#include "host/windows_command_line.h"

#include "host/windows_paths.h"

namespace linechop {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::string> ArgumentsOfCommandLine(std::u16string_view line) {
    std::size_t at = 0;
    // The program's name.
    if (at < line.size() && line[at] == u'"') {
        const std::size_t close = line.find(u'"', at + 1);
        // A name whose quote never closes takes the whole line, leaving no arguments.
        at = close == std::u16string_view::npos ? line.size() : close + 1;
    }
    while (at < line.size() && !IsBlank(line[at])) ++at;

    std::vector<std::string> arguments;
    for (;;) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        if (at >= line.size()) break;
        std::u16string word;
        bool quoted = false;
        while (at < line.size() && (quoted || !IsBlank(line[at]))) {
            std::size_t backslashes = 0;
            while (at < line.size() && line[at] == u'\\') {
                ++backslashes;
                ++at;
            }
            if (at < line.size() && line[at] == u'"') {
                // Three backslashes and a quote give one backslash and a literal quote.
                word.append(backslashes / 2, u'\\');
                if (backslashes % 2 == 1) {
                    word.push_back(u'"');
                } else if (quoted && at + 1 < line.size() && line[at + 1] == u'"') {
                    word.push_back(u'"');  // a doubled quote inside quotes
                    ++at;
                } else {
                    // The quote itself adds nothing, so a bare pair still yields an empty
                    // argument.
                    quoted = !quoted;
                }
                ++at;
            } else {
                word.append(backslashes, u'\\');
                // After backslashes the loop condition must run again: the line may have ended, or
                // an unquoted blank may end the word.
                if (backslashes == 0) word.push_back(line[at++]);
            }
        }
        arguments.push_back(Utf8Of(word));
    }
    return arguments;
}

}  // namespace linechop
