// The hint of a key awaited with the screen elsewhere: which line names the
// question, and once per question, the line editor's echo no new one.
#include "host/key_hint.h"

#include <gtest/gtest.h>

#include <string>

namespace linechop {
namespace {

TEST(KeyHint, TheQuestionIsTheFirstLineOfTheLastParagraph) {
    struct Case {
        std::string written, line;
    };
    const Case cases[] = {
        {"", ""},
        {"\r\n\r\n", ""},
        {"Enter < 1 > to select,\r\n      < 2 > to delete\r\n", "Enter < 1 > to select,"},
        {"Old text\r\n\r\nNew   question  here  \r\nits second line", "New question here"},
        {"one\rtwo\nthree", "one"},  // a lone CR or LF ends a line too
        {"done\r\n\r\n   \r\n", "done"},
    };
    for (const Case& c : cases) EXPECT_EQ(QuestionLine(c.written), c.line) << c.written;
}

TEST(KeyHint, OncePerQuestionAndOnlyWhereWanted) {
    KeyHint hint;
    NoteStreamWritten(hint, "Enter New File name\r\n", false);
    EXPECT_EQ(TakeKeyHint(hint), "");  // not wanted: the screen is on the console

    hint.wanted = true;
    NoteStreamWritten(hint, "Enter New File name\r\n", false);
    EXPECT_EQ(TakeKeyHint(hint), "linechop: waiting for a key: Enter New File name\r\n");
    EXPECT_EQ(TakeKeyHint(hint), "");
    NoteStreamWritten(hint, "ab", true);  // the echo of the keys typed
    EXPECT_EQ(TakeKeyHint(hint), "");
    NoteKeyRead(hint);
    NoteStreamWritten(hint, "\r\n\r\nHit any key to return to system", false);
    EXPECT_EQ(TakeKeyHint(hint), "linechop: waiting for a key: Hit any key to return to system\r\n");
    NoteKeyRead(hint);
    NoteStreamWritten(hint, "\r\n", false);
    EXPECT_EQ(TakeKeyHint(hint), "linechop: waiting for a key\r\n");
}

}  // namespace
}  // namespace linechop
