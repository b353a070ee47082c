// Runs of plain lines: every way of looking at 64 bytes finds the lines a
// byte-by-byte reading of the rules finds, wherever the bytes begin and end
// and however many lines are wanted.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/plain_lines.h"

namespace linechop {
namespace {

// The plain lines read byte by byte: each ends in CR LF and holds no other
// CR, LF, zero byte or Ctrl-Z.  (Lines here are short: the longest-line rule
// is the piece writer's tests' to test.)
PlainRun ReadPlainLines(const std::uint8_t* bytes, std::size_t size, std::size_t maxLines) {
    PlainRun run;
    std::size_t start = 0;
    while (run.lines < maxLines) {
        std::size_t end = start;
        while (end < size && bytes[end] != 13 && bytes[end] != 10 && bytes[end] != 0 && bytes[end] != 26) ++end;
        if (end + 1 >= size || bytes[end] != 13 || bytes[end + 1] != 10) break;
        ++run.lines;
        start = end + 2;
        run.bytes = start;
    }
    return run;
}

bool Same(const PlainRun& a, const PlainRun& b) { return a.lines == b.lines && a.bytes == b.bytes; }

// Text of CR LF lines 0 to 90 bytes long, with special bytes now and then.
std::vector<std::uint8_t> RandomText(std::mt19937& random, std::size_t size) {
    static const std::uint8_t kOdd[] = {13, 10, 0, 26, 9};
    std::vector<std::uint8_t> text;
    while (text.size() < size) {
        int length = static_cast<int>(random() % 90);
        for (int k = 0; k < length; ++k)
            text.push_back(random() % 300 == 0 ? kOdd[random() % sizeof kOdd]
                                               : static_cast<std::uint8_t>(32 + random() % 224));
        text.push_back(13);
        text.push_back(10);
    }
    text.resize(size);
    return text;
}

TEST(PlainLines, EveryWidthFindsTheLinesTheRulesGive) {
    std::vector<ScanWidth> widths;
    for (ScanWidth width :
         {ScanWidth::OneByte, ScanWidth::EightBytes, ScanWidth::SixteenBytes, ScanWidth::ThirtyTwoBytes})
        if (ScanWidthAvailable(width)) widths.push_back(width);
    std::mt19937 random(64);
    for (int n = 0; n < 40; ++n) {
        const std::vector<std::uint8_t> text = RandomText(random, 1500);
        for (std::size_t from = 0; from < 140; from += 1 + random() % 5) {
            std::size_t size = random() % (text.size() - from + 1);
            std::size_t maxLines = random() % 4 == 0 ? 1 + random() % 8 : text.size();
            const PlainRun expected = ReadPlainLines(text.data() + from, size, maxLines);
            for (ScanWidth width : widths) {
                const PlainRun found = ScanPlainLinesWith(width, text.data() + from, size, maxLines);
                ASSERT_TRUE(Same(found, expected))
                    << "width " << static_cast<int>(width) << ", from " << from << ", size " << size << ", lines "
                    << found.lines << " for " << expected.lines;
            }
        }
    }
}

// Irregular bytes on both sides of every 64-byte step: a lone CR, a lone LF,
// CR CR LF, a zero byte, a Ctrl-Z, and a CR LF cut by the end of the bytes.
TEST(PlainLines, IrregularBytesAtChunkEdges) {
    const std::string plain = "abcdefghijklmn\r\n";  // 16 bytes: lines end at 15, 31, 47, ...
    std::string base;
    while (base.size() < 400) base += plain;
    const std::vector<std::string> faults = {std::string(1, '\r'), std::string(1, '\n'), "\r\r", std::string(1, '\0'),
                                             std::string(1, '\x1A')};
    for (const std::string& fault : faults) {
        for (std::size_t at = 50; at < 200; ++at) {
            std::string text = base;
            text.replace(at, fault.size(), fault);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
            for (std::size_t size : {text.size(), at + 1, at + fault.size()}) {
                const PlainRun expected = ReadPlainLines(bytes, size, text.size());
                for (ScanWidth width :
                     {ScanWidth::OneByte, ScanWidth::EightBytes, ScanWidth::SixteenBytes, ScanWidth::ThirtyTwoBytes}) {
                    if (!ScanWidthAvailable(width)) continue;
                    EXPECT_TRUE(Same(ScanPlainLinesWith(width, bytes, size, text.size()), expected))
                        << "width " << static_cast<int>(width) << ", fault at " << at << ", size " << size;
                }
            }
        }
    }
}

}  // namespace
}  // namespace linechop
