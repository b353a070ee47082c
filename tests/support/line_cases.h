// Inputs for the line rules: each a what, the bytes, and the lines the rules
// make of them; and lines of random bytes, mostly plain ones.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace linechop::testing {

inline std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// The input is a std::string because it may hold zero bytes.
struct LineCase {
    const char* what;
    std::string input;
    std::vector<std::string> lines;
};

inline std::vector<LineCase> LineCases() {
    const std::string crlf = "\r\n";
    std::string manyInput;
    std::vector<std::string> manyLines;
    // Lengths run from 0 to 96 and start over, so line ends fall at ever different places in the
    // 512-byte blocks. With their CR LF the 1500 lines come to 73830 bytes, about 144 blocks.
    for (int i = 0; i < 1500; ++i) {
        manyLines.push_back(Repeat(static_cast<char>('a' + i % 26), static_cast<std::size_t>(i % 97)));
        manyInput += manyLines.back() + crlf;
    }
    // Inputs with a zero byte are built with an explicit length, since a plain literal would stop
    // there. A CR directly after an LF is text, and any other CR ends the line: in "A\n\r\rB\r"
    // the first CR stays and the second ends the line. A zero byte between LF and CR is dropped
    // but still separates them. Ctrl-Z before a B is written in octal, because \x1AB would be read
    // as a single hex escape.
    return {
        {"empty file", "", {}},
        {"CR LF ends lines", "A\r\nB\r\n", {"A", "B"}},
        {"last line without line end", "A\r\nB", {"A", "B"}},
        {"a lone CR is a line end", "A\rB\r", {"A", "B"}},
        {"LF stays in the line", "A\nB\r\n", {"A\nB"}},
        {"CR right after LF stays", "A\n\rB\r\n", {"A\n\rB"}},
        {"CR after several LFs stays", "A\n\n\rB\r", {"A\n\n\rB"}},
        {"second CR after LF CR ends the line", "A\n\r\rB\r", {"A\n\r", "B"}},
        {"LF CR twice", "A\n\r\n\rB\r", {"A\n\r\n\rB"}},
        {"line starting with LF", "\n\rX\r", {"\n\rX"}},
        {"LF after the line end's LF begins the next line", "A\r\n\nB\r\n", {"A", "\nB"}},
        {"a dropped zero byte parts LF from CR", std::string("A\n\0\rB\r\n", 7), {"A\n", "B"}},
        {"empty lines", "\r\n\r\r\n", {"", "", ""}},
        {"Ctrl-Z ends the input", "A\r\n\032B\r\n", {"A"}},
        {"Ctrl-Z alone", "\x1A", {}},
        {"Ctrl-Z right after CR", "A\r\x1A\n", {"A"}},
        {"Ctrl-Z ends the last line", "AB\x1A\r\n", {"AB"}},
        {"zero bytes dropped", std::string("A\0B\r\n", 5), {"AB"}},
        {"a zero byte alone is an empty line", std::string("A\r\n\0", 4), {"A", ""}},
        {"special bytes amid plain lines", "one\r\ntwo\nthree\r\nfour\r\n", {"one", "two\nthree", "four"}},
        {"CR at the end of a 512-byte block, LF at the next", Repeat('x', 511) + "\r\nB\r\n", {Repeat('x', 511), "B"}},
        {"special bytes deep in long lines",
         Repeat('a', 20) + "\n" + Repeat('b', 37) + std::string(1, '\0') + Repeat('c', 50) + "\r\n" + Repeat('d', 45) +
             "\x1A",
         {Repeat('a', 20) + "\n" + Repeat('b', 37) + Repeat('c', 50), Repeat('d', 45)}},
        {"a line of 1000 characters", Repeat('y', 1000) + crlf, {Repeat('y', 1000)}},
        {"the longest line there is", Repeat('z', 32767), {Repeat('z', 32767)}},
        {"lines across many blocks", manyInput, manyLines},
    };
}

// Lines of random bytes, mostly plain ones, with special bytes and other line
// ends now and then, and lines about as long as the scan's 64-byte steps.
inline std::string RandomLines(std::mt19937& random, int count) {
    static const char kOdd[] = {'\r', '\n', '\0', '\t'};
    std::string text;
    for (int n = 0; n < count; ++n) {
        // Lengths of 0 to 139 fall on both sides of one and two 64-byte steps. Taking the
        // generator's values with % keeps the text the same for a given seed with any standard
        // library.
        int length = static_cast<int>(random() % 140);
        for (int k = 0; k < length; ++k) {
            // The plain bytes are 32 to 255 and kOdd has no Ctrl-Z, so the input never ends early.
            if (random() % 400 == 0) text.push_back(kOdd[random() % sizeof kOdd]);
            else text.push_back(static_cast<char>(32 + random() % 224));
        }
        // About one line in 40 ends in a lone CR. Another one in 40 gets LF CR LF, which by the
        // rules above ends no line, so the text can hold fewer lines than count.
        switch (random() % 40) {
            case 0: text += "\r"; break;
            case 1: text += "\n\r\n"; break;
            default: text += "\r\n"; break;
        }
    }
    return text;
}

}  // namespace linechop::testing
