// The Windows command line taken apart as the C runtime takes it apart.
#include "host/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace linechop {
namespace {

TEST(WindowsCommandLine, TakenApartAsTheCRuntimeDoes) {
    using Words = std::vector<std::string>;
    struct Case {
        std::u16string line;
        Words arguments;
    };
    const Case cases[] = {
        {u"", {}},
        {u"linechop.exe", {}},
        {u"linechop.exe notes.txt/nt/100", {"notes.txt/nt/100"}},
        {u"linechop  a \t b  ", {"a", "b"}},
        // The program's name: quoted whole, backslashes and all.
        {u"\"C:\\Program Files\\linechop.exe\" in.txt", {"in.txt"}},
        {u"C:\\tools\\linechop.exe \"my notes.txt/nt\"", {"my notes.txt/nt"}},
        {u"p a\"b c\"d", {"ab cd"}},
        {u"p \"\"", {""}},
        {u"p \"a\"\"b\"", {"a\"b"}},  // a doubled quote inside quotes
        {u"p a\\\"b", {"a\"b"}},      // an odd backslash makes the quote a character
        {u"p a\\\\\"b c\"", {"a\\b c"}},
        {u"p C:\\DATA\\ \\\\server\\share", {"C:\\DATA\\", "\\\\server\\share"}},
        {u"p trailing\\\\", {"trailing\\\\"}},
        {u"p \"open quote", {"open quote"}},
        // Characters past the ANSI code page, as UTF-8.
        {u"p \u043e\u0442\u0447\u0451\u0442.txt/x caf\u00e9",
         {"\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt/x", "caf\xC3\xA9"}},
        {u"p \U0001F600", {"\xF0\x9F\x98\x80"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ArgumentsOfCommandLine(c.line), c.arguments);
}

}  // namespace
}  // namespace linechop
