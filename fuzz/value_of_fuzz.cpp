// ValueOf over arbitrary text: it never crashes and fails only with the
// overflow error.  Texts of the common shapes are checked against models:
//  - a plain decimal (blanks before it, a sign, digits and a point, an
//    exponent of up to four digits, nothing after it) with at most 17
//    significant digits is the nearest double, as strtod gives it;
//  - "&H", "&O" and "&" numbers wrap at 32 bits and read as signed 16 bits
//    when the upper half is zero, else as signed 32 bits.
// The line-count rule rounds any value in range to a count in range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_rig.h"
#include "runtime/conversions.h"

namespace {

linechop::fuzz::Rig rig;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The plain decimal at the start of the text, rewritten for strtod; false
// when the text is not of that shape or has too many significant digits.
bool PlainDecimal(const std::string& text, std::string& forStrtod) {
    std::size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    forStrtod.clear();
    if (i < n && (text[i] == '+' || text[i] == '-')) forStrtod += text[i++];
    int digits = 0, significant = 0;
    bool point = false;
    for (; i < n; ++i) {
        if (IsDigit(text[i])) {
            ++digits;
            if (significant > 0 || text[i] != '0') ++significant;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
        forStrtod += text[i];
    }
    if (digits == 0 || significant > 17) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
        forStrtod += 'e';
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) forStrtod += text[i++];
        int exponentDigits = 0;
        for (; i < n && IsDigit(text[i]); ++i, ++exponentDigits) forStrtod += text[i];
        if (exponentDigits == 0 || exponentDigits > 4) return false;
    }
    return i == n;
}

// The "&" number at the start of the text; false when it does not start with one.
bool RadixNumber(const std::string& text, double& value) {
    std::size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    if (i >= n || text[i] != '&') return false;
    ++i;
    std::uint32_t base = 8;
    if (i < n && (text[i] == 'h' || text[i] == 'H')) {
        base = 16;
        ++i;
    } else if (i < n && (text[i] == 'o' || text[i] == 'O')) {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint32_t v = 0;
    for (; i < n; ++i) {
        char c = text[i];
        std::uint32_t d = 99;
        if (IsDigit(c)) d = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
        if (d >= base) break;
        v = v * base + d;
    }
    if (negative) v = 0u - v;
    value = (v >> 16) == 0 ? static_cast<double>(static_cast<std::int16_t>(v))
                           : static_cast<double>(static_cast<std::int32_t>(v));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace linechop;
    using fuzz::Require;
    Machine& m = rig.Fresh();
    const std::string text(reinterpret_cast<const char*>(data), size);
    double value = 0;
    int error = fuzz::ErrorOf([&] { value = ValueOf(m, text); });
    Require(error == 0 || error == 6, "ValueOf fails only with Overflow");
    if (error == 0) {
        // A text just below the limit may still round to the largest double.
        Require(std::isfinite(value), "a value is a finite double");
        if (value >= 30 && value <= 9999) {
            std::int16_t count = RoundToInteger(value);
            Require(count >= 30 && count <= 9999, "a count in range rounds to a count in range");
        }
    }

    std::string forStrtod;
    double expected = 0;
    if (PlainDecimal(text, forStrtod)) {
        expected = std::strtod(forStrtod.c_str(), nullptr);
        if (std::isinf(expected)) Require(error == 6, "a decimal beyond the double range overflows");
        else if (std::fabs(expected) < 1e308)
            Require(error == 0 && value == expected, "a plain decimal is the nearest double");
    } else if (RadixNumber(text, expected)) {
        Require(error == 0 && value == expected, "an & number wraps at 32 bits");
    }
    return 0;
}
