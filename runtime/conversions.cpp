// Number texts, the value of a text, rounding, the command tail, the time
// text and the pseudo-random generator.
#include "runtime/conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "runtime/run_end.h"

namespace linechop {
namespace {

constexpr int kIllegalFunctionCall = 5;
constexpr int kOverflow = 6;
constexpr int kSignificantDigits = 18;
constexpr int kExponentLimit = 32767;

// The overflow threshold 1.7976931348623157E+308: its digits and the decimal
// exponent of its first digit.
constexpr char kLimitDigits[] = "17976931348623157";
constexpr long kLimitExponent = 308;

// A carriage return is not skipped ahead of "&" but is inside a decimal number: after one, "5"
// still gives 5, while "&H10" gives 0.
bool IsLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsInnerBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The letter c folded to lower case; other characters may fold to anything
// but a letter, which is all the callers compare against.
char Folded(char c) { return static_cast<char>(c | 0x20); }

// A digit too large for the base also gives -1, so "8" ends an octal number.
int DigitValue(char c, int base) {
    int d = -1;
    if (IsDigit(c)) d = c - '0';
    else if (Folded(c) >= 'a' && Folded(c) <= 'f') d = Folded(c) - 'a' + 10;
    return d < base ? d : -1;
}

// "&H...", "&O...", "&...": i stands just after the "&".
double RadixValue(const Text& text, std::size_t i) {
    const std::size_t n = text.size();
    int base = 8;
    if (i < n && Folded(text[i]) == 'h') {
        base = 16;
        ++i;
    } else if (i < n && Folded(text[i]) == 'o') {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Unsigned arithmetic wraps, so an overlong number keeps its low 32 bits and raises no error.
    std::uint32_t value = 0;
    for (; i < n; ++i) {
        const int d = DigitValue(text[i], base);
        if (d < 0) break;
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
    }
    if (negative) value = 0u - value;
    // A value that fits 16 bits is read as a signed 16-bit number, a larger one as a signed 32-bit
    // number: &HFFFF gives -1, &H10000 gives 65536.
    if ((value >> 16) == 0) return static_cast<std::int16_t>(value);
    return static_cast<std::int32_t>(value);
}

// Whether digits x 10^scale (digits without leading zeros) reaches the
// overflow threshold.
bool ReachesLimit(const char* digits, int count, long scale) {
    // The decimal exponent of the first digit settles most cases. Digits "18" with scale 307 give
    // 308, the limit's own exponent, so the digits are compared: 8 is above 7, and the limit is
    // reached.
    const long leading = count - 1 + scale;
    if (leading != kLimitExponent) return leading > kLimitExponent;
    const int limitCount = static_cast<int>(sizeof kLimitDigits - 1);
    for (int k = 0; k < std::max(count, limitCount); ++k) {
        const char a = k < count ? digits[k] : '0';
        const char b = k < limitCount ? kLimitDigits[k] : '0';
        if (a != b) return a > b;
    }
    return true;
}

double DecimalValue(Machine& m, const Text& text, std::size_t i, CallSite at) {
    const std::size_t n = text.size();
    auto skipBlanks = [&] {
        while (i < n && IsInnerBlank(text[i])) ++i;
    };
    skipBlanks();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    // The significant digits kept, and the power of ten they are scaled by.
    char digits[kSignificantDigits + 1 + 24];
    int kept = 0;
    long scale = 0;
    bool point = false;
    for (;;) {
        // Blanks are skipped between digits too, so "1 2" reads as 12.
        skipBlanks();
        if (i >= n) break;
        const char c = text[i];
        if (IsDigit(c)) {
            // Leading zeros are not stored, but after the point they still count in the scale:
            // "0.05" keeps the digit 5 with scale -2.
            if (kept == 0 && c == '0') {
                if (point) --scale;
            } else if (kept < kSignificantDigits) {
                digits[kept++] = c;
                if (point) --scale;
            } else if (!point) {
                // Past 18 digits, whole-number digits only raise the scale and fraction digits are
                // dropped without rounding.
                ++scale;
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        ++i;
    }

    if (i < n && (Folded(text[i]) == 'e' || Folded(text[i]) == 'd')) {
        ++i;
        skipBlanks();
        bool negativeExponent = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        long exponent = 0;
        bool frozen = false;
        for (;;) {
            skipBlanks();
            if (i >= n || !IsDigit(text[i])) break;
            const long next = exponent * 10 + (text[i] - '0');
            // Once the exponent would pass 32767 it keeps its last value and the remaining digits
            // are only skipped, so it cannot overflow: "1E99999" stops at 9999, which is still far
            // above the limit.
            if (next > kExponentLimit) frozen = true;
            if (!frozen) exponent = next;
            ++i;
        }
        scale += negativeExponent ? -exponent : exponent;
    }

    // Covers texts without a number as well as zeros, so "0E9999" is 0 and no overflow.
    if (kept == 0) return 0.0;

    // The nearest double, from the exact decimal digit string.
    char* end = digits + kept;
    *end++ = 'e';
    // The array holds the 18 digits, the "e", the up to 20 characters of a 64-bit long and the
    // ending zero.
    end = std::to_chars(end, digits + sizeof digits - 1, scale).ptr;
    *end = '\0';
    double value = std::strtod(digits, nullptr);
    // strtod may round a number just below the limit up to the largest double, so the digits
    // decide: 1.79769313486231569E308 is returned, 1.7976931348623157E308 raises the error.
    if (value >= std::numeric_limits<double>::max() && ReachesLimit(digits, kept, scale))
        RaiseRuntimeError(m, kOverflow, at);
    return negative ? -value : value;
}

}  // namespace

Text NumberText(std::int16_t value) {
    char buffer[8];
    char* const end = buffer + sizeof buffer;
    char* p = end;
    // Negated as unsigned, so that -32768 gives 32768 without overflow.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    *--p = value < 0 ? '-' : ' ';
    return Text(p, static_cast<std::size_t>(end - p));
}

double ValueOf(Machine& m, const Text& text, CallSite at) {
    std::size_t i = 0;
    while (i < text.size() && IsLeadingBlank(text[i])) ++i;
    // The "&" counts only directly after the leading blanks; "-&H10" goes to DecimalValue, which
    // stops at the "&" and returns 0.
    if (i < text.size() && text[i] == '&') return RadixValue(text, i + 1);
    return DecimalValue(m, text, i, at);
}

std::int16_t RoundToInteger(double value) {
    // NaN fails both comparisons below, and converting it to long would be undefined.
    if (std::isnan(value)) return 0;
    if (value >= 32767.0) return 32767;
    if (value <= -32768.0) return -32768;
    const double whole = std::floor(value);
    const double fraction = value - whole;  // exact for every double
    long result = static_cast<long>(whole);
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5, with floor -3, gives
    // -2.
    if (fraction > 0.5 || (fraction == 0.5 && (result & 1) != 0)) ++result;
    return static_cast<std::int16_t>(result);
}

double FloorReal(double value) { return std::floor(value); }

Text CommandTail(const Machine& m) {
    const Text& line = m.commandLine;
    std::size_t first = 0;
    while (first < line.size() && line[first] == ' ') ++first;
    // The limit applies after the leading blanks are gone; a line of blanks alone gives an empty
    // tail.
    Text tail = line.substr(first, static_cast<std::size_t>(kTextLimit));
    for (char& c : tail)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return tail;
}

Text TimeText(const TimeOfDay& time) {
    long seconds = (time.hours * 60L + time.minutes) * 60L + time.seconds;
    if (time.hundredths >= 50) ++seconds;
    // Rounding up can reach midnight: 23:59:59 with 50 hundredths becomes 86400 seconds, which
    // wraps to 00:00:00.
    seconds %= 24L * 60 * 60;
    const int parts[3] = {static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                          static_cast<int>(seconds % 60)};
    char text[8] = {'0', '0', ':', '0', '0', ':', '0', '0'};
    for (int k = 0; k < 3; ++k) {
        text[3 * k] = static_cast<char>('0' + parts[k] / 10);
        text[3 * k + 1] = static_cast<char>('0' + parts[k] % 10);
    }
    return Text(text, sizeof text);
}

Text TimeText(Machine& m) { return TimeText(m.host.timeOfDay()); }

void SeedRandom(Machine& m, const Text& seed, CallSite at) {
    // word(6) reads the byte at index 7, so eight bytes are the least that will do.
    if (seed.size() < 8) RaiseRuntimeError(m, kIllegalFunctionCall, at);
    auto word = [&](std::size_t low) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(seed[low])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(seed[low + 1])) << 8;
    };
    const std::uint32_t mixed = word(4) ^ word(6);
    // Only seed bytes 4 to 7 count, and the state's low byte survives: mixed 0x1234 over a state
    // ending in 0x56 gives 0x123456. The sequence therefore also depends on the state before
    // seeding.
    m.randomState = (m.randomState & 0xFFu) | (mixed << 8);
}

float NextRandom(Machine& m) {
    // The state advances first and is kept to 24 bits, which a float holds exactly; divided by
    // 2^24 it gives a result from 0 up to but not including 1.
    m.randomState = (m.randomState * 16598013u + 12820163u) & 0xFFFFFFu;
    return static_cast<float>(m.randomState) / 16777216.0f;
}

}  // namespace linechop
