// What the terminal host asks before it draws: TERM's terminfo entry, read
// for the one capability the screen needs (placing the cursor), and the
// locale's character set.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/terminal_caps.h"
#include "support/scenario.h"

namespace linechop {
namespace {

// The value of an environment variable for the life of the object.
class Variable {
public:
    Variable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~Variable() {
        if (had_) ::setenv(name_, old_.c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// A compiled entry: the header, the names, no booleans or numbers, and
// eleven string offsets of which only the last (cursor_address) may be set.
std::string Entry(const std::string& names, bool cursorAddress, std::uint16_t magic) {
    auto put = [](std::string& out, int value) {
        out.push_back(static_cast<char>(value & 0xFF));
        out.push_back(static_cast<char>((value >> 8) & 0xFF));
    };
    const std::string table = "\x1b[%i%p1%d;%p2%dH";
    std::string out;
    for (int value :
         {static_cast<int>(magic), static_cast<int>(names.size() + 1), 0, 0, 11, static_cast<int>(table.size() + 1)})
        put(out, value);
    out += names;
    out.push_back('\0');
    if (out.size() % 2) out.push_back('\0');
    for (int i = 0; i < 10; ++i) put(out, -1);
    put(out, cursorAddress ? 0 : -1);
    out += table;
    out.push_back('\0');
    return out;
}

TEST(TerminalCapabilities, ATerminalThatCannotPlaceTheCursorIsNamed) {
    testing::ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "t");
    std::filesystem::create_directories(dir.path() / "74");
    std::ofstream(dir.path() / "t" / "teletype", std::ios::binary) << Entry("teletype|no cursor", false, 0432);
    std::ofstream(dir.path() / "t" / "tube", std::ios::binary) << Entry("tube|a screen", true, 0432);
    std::ofstream(dir.path() / "74" / "tube32", std::ios::binary) << Entry("tube32|extended", true, 01036);
    Variable terminfo("TERMINFO", dir.path().c_str());
    Variable dirs("TERMINFO_DIRS", dir.path().c_str());
    EXPECT_NE(CursorPlacementProblem("teletype"), "");
    EXPECT_EQ(CursorPlacementProblem("tube"), "");
    EXPECT_EQ(CursorPlacementProblem("tube32"), "");
    EXPECT_EQ(CursorPlacementProblem("no-such-terminal"), "");  // nothing says it cannot
    EXPECT_EQ(CursorPlacementProblem("../t/teletype"), "");     // a path is no name
    EXPECT_NE(CursorPlacementProblem("dumb"), "");
    EXPECT_NE(CursorPlacementProblem(""), "");
    EXPECT_NE(CursorPlacementProblem(nullptr), "");
    EXPECT_NE(CursorPlacementProblem("dumb").find("TERM=dumb"), std::string::npos);
}

TEST(TerminalCapabilities, LocaleCharacterSet) {
    struct Case {
        const char* all;
        const char* ctype;
        const char* lang;
        bool utf8;
    };
    // clang-format off
    const Case cases[] = {
        {"C", nullptr, "C.UTF-8", false},          {nullptr, nullptr, "C.UTF-8", true},
        {nullptr, "POSIX", "C.UTF-8", false},      {"", "C.UTF-8", nullptr, true},
        {nullptr, nullptr, nullptr, false},        {"xx_YY.utf8", nullptr, nullptr, true},  // not installed
        {"xx_YY.ISO-8859-1", nullptr, nullptr, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        Variable all("LC_ALL", c.all), ctype("LC_CTYPE", c.ctype), lang("LANG", c.lang);
        EXPECT_EQ(LocaleIsUtf8(), c.utf8)
            << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " " << (c.lang ? c.lang : "-");
    }
}

}  // namespace
}  // namespace linechop
