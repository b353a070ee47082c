// Runs of plain lines: lines that the line rules, read and written again,
// leave exactly as they are.  A plain line ends in a carriage return and a
// line feed, holds no other carriage return or line feed and no zero byte or
// Ctrl-Z, and has at most 32767 characters; read and written again it gives
// the same bytes.  The bytes are looked at 64 at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace linechop {

struct PlainRun {
    std::size_t lines = 0;  // plain lines at the start of the bytes
    std::size_t bytes = 0;  // the bytes they take, line ends included
};

// The plain lines at the start of [bytes, bytes + size), at most maxLines of
// them.  The run stops before the first line that is not plain or does not
// end within the bytes.
PlainRun ScanPlainLines(const std::uint8_t* bytes, std::size_t size, std::size_t maxLines);

// The same with a given way of looking at 64 bytes; tests compare them.
enum class ScanWidth : std::uint8_t { OneByte, EightBytes, SixteenBytes, ThirtyTwoBytes };
bool ScanWidthAvailable(ScanWidth width);
PlainRun ScanPlainLinesWith(ScanWidth width, const std::uint8_t* bytes, std::size_t size, std::size_t maxLines);

}  // namespace linechop
