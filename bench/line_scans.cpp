// The line scanners alone, in memory: how many MB per second each way of
// looking at the bytes gets through, on the inputs the split meets.  Built
// twice: line_scans with the scans this processor's build uses (SSE2 and
// AVX2 on x86-64, 64-bit words elsewhere) and line_scans_portable with the
// 64-bit words everywhere (LINECHOP_PORTABLE_SCANS), so that on x86-64 the
// portable scans are measured against the wide ones on the same machine.
//
//   line_scans [MIB [ROUNDS]]      inputs of MIB MiB (default 64), best of ROUNDS (default 5)
//
//   text    CR LF lines of 1 to 159 printable bytes: plain lines (ScanPlainLines, each width)
//   text    the same through the line rules (ScanLines)
//   cr      lines that end in a carriage return alone: runs of ordinary bytes (ScanLines)
//   utf16   the text as UTF-16 (a zero byte in every other place): zero bytes dropped (ScanLines)
//   zeros   zero bytes only (ScanLines)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runtime/line_rules.h"
#include "runtime/plain_lines.h"

namespace {

using namespace linechop;
using Bytes = std::vector<std::uint8_t>;

Bytes Text(std::size_t size, bool lineFeeds) {
    std::mt19937 random(80);
    Bytes text;
    text.reserve(size + 200);
    while (text.size() < size) {
        const int length = 1 + static_cast<int>(random() % 159);
        for (int k = 0; k < length; ++k) text.push_back(static_cast<std::uint8_t>(32 + random() % 95));
        text.push_back(kCarriageReturn);
        if (lineFeeds) text.push_back(kLineFeed);
    }
    return text;
}

Bytes Utf16(const Bytes& text) {
    Bytes wide;
    wide.reserve(2 * text.size());
    for (std::uint8_t byte : text) {
        wide.push_back(byte);
        wide.push_back(0);
    }
    return wide;
}

// All of the bytes through the line rules, the output written to a buffer
// of 1 MiB used again and again; the lines completed.
std::size_t RuleLines(const Bytes& in) {
    static Bytes out(1 << 20);
    LineState state;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < in.size();) {
        const LineScan scan = ScanLines(state, in.data() + at, in.size() - at, out.data(), out.size(),
                                        std::numeric_limits<std::size_t>::max());
        at += scan.taken;
        lines += scan.lines;
        if (scan.stop != LineStop::Output && scan.stop != LineStop::Input) {
            std::fprintf(stderr, "line_scans: the rules stopped at byte %zu\n", at);
            std::exit(1);
        }
    }
    return lines + EndLines(state, out.data(), out.size()).lines;
}

std::size_t PlainLines(const Bytes& in, ScanWidth width) {
    std::size_t lines = 0;
    for (std::size_t at = 0; at < in.size();) {
        const PlainRun run = ScanPlainLinesWith(width, in.data() + at, in.size() - at, in.size());
        if (run.bytes == 0) break;
        at += run.bytes;
        lines += run.lines;
    }
    return lines;
}

// The best of the rounds, in MB (10^6 bytes) per second.
double Rate(std::size_t bytes, int rounds, const std::function<std::size_t()>& scan) {
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        volatile std::size_t lines = scan();
        (void)lines;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, static_cast<double>(bytes) / seconds / 1e6);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const long mebibytes = argc > 1 ? std::atol(argv[1]) : 64;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (mebibytes < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: line_scans [MIB [ROUNDS]]\n");
        return 2;
    }
    const std::size_t size = static_cast<std::size_t>(mebibytes) << 20;
    const Bytes text = Text(size, true), cr = Text(size, false), utf16 = Utf16(Text(size / 2, true)), zeros(size, 0);

    std::printf("%-6s %-26s %10s\n", "input", "scan", "MB/s");
    const struct {
        ScanWidth width;
        const char* name;
    } widths[] = {{ScanWidth::OneByte, "plain lines, 1 byte"},
                  {ScanWidth::EightBytes, "plain lines, 8 bytes"},
                  {ScanWidth::SixteenBytes, "plain lines, 16 bytes"},
                  {ScanWidth::ThirtyTwoBytes, "plain lines, 32 bytes"}};
    for (const auto& w : widths)
        if (ScanWidthAvailable(w.width))
            std::printf("%-6s %-26s %10.0f\n", "text", w.name,
                        Rate(text.size(), rounds, [&] { return PlainLines(text, w.width); }));
    const struct {
        const char* name;
        const Bytes& bytes;
    } inputs[] = {{"text", text}, {"cr", cr}, {"utf16", utf16}, {"zeros", zeros}};
    for (const auto& input : inputs)
        std::printf("%-6s %-26s %10.0f\n", input.name, "line rules",
                    Rate(input.bytes.size(), rounds, [&] { return RuleLines(input.bytes); }));
    return 0;
}
