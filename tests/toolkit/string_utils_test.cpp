// The string utilities: PARSDLIM, STRIP and the in-place primitives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/parsdlim.h"
#include "toolkit/string_primitives.h"
#include "toolkit/strip.h"

namespace linechop {
namespace {

using namespace std::string_literals;

// "F1/F2/.../Fn"
Text NumberedFields(int n) {
    // The separator goes in front of every field but the first, so 3 gives "F1/F2/F3" with no
    // empty field at the end. An n below 1 gives an empty text.
    Text text;
    for (int i = 1; i <= n; ++i) text += (i > 1 ? "/F" : "F") + std::to_string(i);
    return text;
}

// A text with n delimiters has n + 1 fields, empty ones included: "//" gives three, and a text
// without the delimiter is a single field.
TEST(PARSDLIM, CutsTheTextIntoFieldsOneToCount) {
    struct Case {
        Text text;
        Text delimiter;
        // Bit 1 drops leading blanks and bit 2 trailing ones; higher bits have no effect. So 4
        // trims nothing, 7 works like 3, and -1 has both bits set. Control characters such as tab,
        // 0x01 and NUL count as blanks, 0xFF does not.
        std::int16_t trim;
        std::vector<Text> expected;  // fields 1 to count
    };
    // clang-format off
    const Case cases[] = {
        {"IN.TXT/X/500", "/", 0, {"IN.TXT", "X", "500"}},
        {"IN.TXT", "/", 0, {"IN.TXT"}},
        {"IN.TXT//500", "/", 0, {"IN.TXT", "", "500"}},
        {"/X", "/", 0, {"", "X"}},
        {"IN.TXT/", "/", 0, {"IN.TXT", ""}},
        {"/", "/", 0, {"", ""}},
        {"//", "/", 0, {"", "", ""}},
        {" A / B ", "/", 0, {" A ", " B "}},
        {" A / B ", "/", 3, {"A", "B"}},
        {" A / B ", "/", -1, {"A", "B"}},
        {" A / B ", "/", 1, {"A ", "B "}},
        {" A / B ", "/", 2, {" A", " B"}},
        {" A / B ", "/", 4, {" A ", " B "}},
        {" A / B ", "/", 7, {"A", "B"}},
        {"\tA\x01/\x1f" "B\0"s, "/", 3, {"A", "B"}},
        {"\xff" "A\xff/ ", "/", 3, {"\xff" "A\xff", ""}},
        {"A,B/C", ",", 0, {"A", "B/C"}},
        {"A/B", ",", 0, {"A/B"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Six old entries are more than any case here produces, so a list that was only partly
        // overwritten would fail the comparison below.
        FieldList fields = {"old0", "old1", "old2", "old3", "old4", "old5"};
        std::int16_t count = -7;
        PARSDLIM(c.text, c.delimiter, fields, count, c.trim);
        std::vector<Text> expected = c.expected;
        // Element 0 stays empty so that fields are numbered from 1. The list is therefore one
        // longer than count: three fields make four elements.
        expected.insert(expected.begin(), "");
        EXPECT_EQ(count, static_cast<int>(c.expected.size())) << "'" << c.text << "' trim " << c.trim;
        EXPECT_EQ(fields, expected) << "'" << c.text << "' trim " << c.trim;
    }
}

// A refused call is recognised by its count of 0 alone, because the list may still hold the fields
// of an earlier call.
TEST(PARSDLIM, RefusalLeavesTheFieldListUntouched) {
    struct Case {
        Text text, delimiter;
    };
    // PARSDLIM wants a non-empty text and a delimiter of exactly one character. In the last case
    // 32767 slashes would make 32768 fields, one above the int16_t maximum.
    const Case cases[] = {{"", "/"},
                          {"A/B", ""},
                          {"A/B", "//"},
                          {"", ""},
                          // more fields than a 16-bit count holds
                          {Text(32767, '/'), "/"}};
    for (const Case& c : cases) {
        FieldList fields = {"keep", "me"};
        std::int16_t count = 9;
        PARSDLIM(c.text, c.delimiter, fields, count, 0);
        EXPECT_EQ(count, 0) << "'" << c.text.substr(0, 10) << "' at '" << c.delimiter << "'";
        EXPECT_EQ(fields, (FieldList{"keep", "me"}));
    }
    // This call succeeds and trims, which must affect the fields only and leave both inputs as
    // they were.
    const Text text = "A/B";
    const Text delimiter = "/";
    FieldList fields;
    std::int16_t count = 0;
    PARSDLIM(text, delimiter, fields, count, 3);
    EXPECT_EQ(text, "A/B");
    EXPECT_EQ(delimiter, "/");
}

TEST(PARSDLIM, FieldsPast256RepeatTheFirstOnes) {
    // The field finder counts fields in 8 bits: element 257 is field 1 again.
    FieldList fields;
    std::int16_t count = 0;
    PARSDLIM(NumberedFields(300), "/", fields, count, 0);
    ASSERT_EQ(count, 300);
    ASSERT_EQ(fields.size(), 301u);
    EXPECT_EQ(fields[255], "F255");
    EXPECT_EQ(fields[256], "F256");
    EXPECT_EQ(fields[257], "F1");
    // 300 - 256 = 44, so the last element repeats field 44, while count and list size still
    // reflect all 300 fields.
    EXPECT_EQ(fields[300], "F44");

    // The largest text that is accepted here: 32766 slashes make 32767 fields, which just fits
    // int16_t, and element 0 brings the list to 32768.
    PARSDLIM(Text(32766, '/'), "/", fields, count, 0);
    EXPECT_EQ(count, 32767);
    EXPECT_EQ(fields.size(), 32768u);
}

// The kept characters move to the front and the text keeps its size, so a caller may use only the
// first newLength of them: "  AB  " in mode 3 reports 2 and begins with "AB". The mode bits work
// like the trim argument of PARSDLIM.
TEST(TrimBlanks, DropsBlanksInPlaceAndReportsTheNewLength) {
    struct Case {
        Text text;
        std::int16_t mode;
        std::int16_t newLength;
        Text kept;  // the first newLength characters afterwards
    };
    // clang-format off
    const Case cases[] = {
        {"", 3, 0, ""},          {"  AB  ", 3, 2, "AB"},  {"  AB  ", -1, 2, "AB"}, {"  AB  ", 1, 4, "AB  "},
        {"  AB  ", 2, 4, "  AB"}, {"  AB  ", 0, 6, "  AB  "}, {"  AB  ", 4, 6, "  AB  "},
        {"  AB  ", 5, 4, "AB  "}, {"    ", 3, 0, ""},     {"    ", 1, 0, ""},      {"    ", 2, 0, ""},
        {"A", 3, 1, "A"},        {"\0 A!\x7f"s, 3, 3, "A!\x7f"}, {"\xff" "A", 1, 2, "\xff" "A"},
        {"A \t B\r\n", 3, 5, "A \t B"},
    };
    // clang-format on
    for (const Case& c : cases) {
        Text text = c.text;
        std::int16_t newLength = -9;
        TrimBlanks(text, c.mode, newLength);
        EXPECT_EQ(newLength, c.newLength) << "'" << c.text << "' mode " << c.mode;
        EXPECT_EQ(text.size(), c.text.size()) << "the length of the text itself never changes";
        // A negative length cast to size_t would be huge and make substr return the whole text;
        // max turns it into an empty one.
        EXPECT_EQ(text.substr(0, static_cast<std::size_t>(std::max<int>(newLength, 0))), c.kept);
    }
}

// The survivors close up at the front in their old order: "BANANA" without "AN" leaves "B" and a
// length of 1. An empty set removes nothing.
TEST(RemoveChars, DeletesEveryCharacterOfTheSet) {
    struct Case {
        Text text, set;
        std::int16_t newLength;
        Text kept;
    };
    const Case cases[] = {
        {"A/B/C", "/", 3, "ABC"}, {"A//B", "/", 2, "AB"},      {"", "/", 0, ""},
        {"ABC", "", 3, "ABC"},    {"///", "/", 0, ""},         {"A-B/C", "/-", 3, "ABC"},
        {"ABC", "Z", 3, "ABC"},   {"A\0B\0"s, "\0"s, 2, "AB"}, {"BANANA", "AN", 1, "B"},
    };
    for (const Case& c : cases) {
        Text text = c.text;
        std::int16_t newLength = -9;
        RemoveChars(text, c.set, newLength);
        EXPECT_EQ(newLength, c.newLength) << "'" << c.text << "' less '" << c.set << "'";
        EXPECT_EQ(text.size(), c.text.size());
        EXPECT_EQ(text.substr(0, static_cast<std::size_t>(newLength)), c.kept);
    }
}

// Starts count from 1. A field past the last one starts just behind the text with length 0, as
// field 3 of "A/B" gives 4 and 0. The field number is taken modulo 256, with 0 acting as 256, so
// 257 and -255 both find field 1.
TEST(LocateField, StartAndLengthOfOneField) {
    const Text wide = NumberedFields(300);
    // find counts from 0, hence the + 1. Fields 1 to 255 and their slashes take 27 + 360 + 780 =
    // 1167 characters, so F256 starts at 1168.
    const std::int16_t at256 = static_cast<std::int16_t>(wide.find("F256") + 1);
    struct Case {
        Text text, delimiter;
        std::int16_t field;
        std::int16_t start, length;
    };
    // clang-format off
    const Case cases[] = {
        {"A/B", "/", 1, 1, 1},   {"A/B", "/", 2, 3, 1},  {"A/B", "/", 3, 4, 0},   {"A//B", "/", 2, 3, 0},
        {"A//B", "/", 3, 4, 1},  {"", "/", 1, 1, 0},     {"", "/", 5, 1, 0},      {"A/", "/", 2, 3, 0},
        {"A/", "/", 3, 3, 0},    {"/A", "/", 1, 1, 0},   {"AB/CD", "/", 0, 6, 0}, {"A,B", ",/", 2, 3, 1},
        {"AB/CD", "/", 257, 1, 2}, {"AB/CD", "/", -255, 1, 2},
        {wide, "/", 256, at256, 4}, {wide, "/", 0, at256, 4}, {wide, "/", 257, 1, 2}, {wide, "/", 513, 1, 2},
        // an empty delimiter leaves start as it was
        {"A/B", "", 1, 99, -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::int16_t start = 99;
        std::int16_t length = 99;
        LocateField(c.text, c.delimiter, c.field, start, length);
        EXPECT_EQ(start, c.start) << "field " << c.field << " of '" << c.text.substr(0, 12) << "'";
        EXPECT_EQ(length, c.length) << "field " << c.field << " of '" << c.text.substr(0, 12) << "'";
    }
}

// The characters @, [, ` and { sit directly outside the two letter ranges, so a range that is off
// by one shows up, as does folding of bytes above 0x7F.
TEST(UpperCase, FoldsOnlyAToZ) {
    struct Case {
        Text text, expected;
    };
    const Case cases[] = {{"out.txt", "OUT.TXT"}, {"aZz", "AZZ"}, {"\x84\xe1{`@[", "\x84\xe1{`@["}, {"", ""}};
    for (const Case& c : cases) {
        Text text = c.text;
        UpperCase(text);
        EXPECT_EQ(text, c.expected);
    }
}

// Unlike TrimBlanks, STRIP shortens the text itself, down to nothing for "  ". Blanks between
// other characters stay.
TEST(STRIP, RemovesBlanksAtBothEnds) {
    struct Case {
        Text text, expected;
    };
    const Case cases[] = {{" 7", "7"}, {"  ", ""}, {"A B", "A B"}, {"\t X \r\n", "X"}, {"", ""}, {"7", "7"}};
    for (const Case& c : cases) {
        Text text = c.text;
        STRIP(text);
        EXPECT_EQ(text, c.expected) << "'" << c.text << "'";
    }
}

}  // namespace
}  // namespace linechop
