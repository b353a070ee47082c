// Operations on texts.  Every refusal is error 5, and no memory for a text
// error 14, raised against the caller's call.
#include "runtime/text_ops.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/run_end.h"

namespace linechop {
namespace {

constexpr int kIllegalFunctionCall = 5;
constexpr int kOutOfStringSpace = 14;

// A text made by make(); no memory for it is error 14, raised against the caller's call.
template <typename Make>
Text Made(Machine& m, CallSite at, Make make) {
    // No return is needed after the catch: RaiseRuntimeError throws RunEnded and never comes back.
    // Only bad_alloc is turned into error 14; other exceptions pass through.
    try {
        return make();
    } catch (const std::bad_alloc&) {
        RaiseRuntimeError(m, kOutOfStringSpace, at);
    }
}

// Callers refuse negative values first, since -1 would become a huge unsigned count here.
std::size_t Size(int n) { return static_cast<std::size_t>(n); }

// A count of characters that no text can hold is refused like a negative one.
void CheckCount(Machine& m, int n, CallSite at) {
    if (n < 0 || n > kTextLimit) RaiseRuntimeError(m, kIllegalFunctionCall, at);
}

}  // namespace

int TextLength(const Text& s) { return static_cast<int>(s.size()); }

Text JoinText(Machine& m, const Text& a, const Text& b, CallSite at) {
    // The sum is taken in size_t: 20000 + 12767 characters just fit, one more is error 5.
    if (a.size() + b.size() > Size(kTextLimit)) RaiseRuntimeError(m, kIllegalFunctionCall, at);
    return Made(m, at, [&] {
        Text joined;
        joined.reserve(a.size() + b.size());
        joined.append(a).append(b);
        return joined;
    });
}

Order CompareText(const Text& a, const Text& b) {
    const std::size_t common = std::min(a.size(), b.size());
    // memcmp compares as unsigned char, whatever the signedness of char.
    const int c = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    if (c < 0) return Order::Less;
    if (c > 0) return Order::Greater;
    // The common part is equal, so length decides: "AB" against "ABC" compares 2 bytes and gives
    // Less.
    if (a.size() == b.size()) return Order::Equal;
    return a.size() < b.size() ? Order::Less : Order::Greater;
}

Text TakeLeft(Machine& m, const Text& s, int n, CallSite at) {
    if (n < 0) RaiseRuntimeError(m, kIllegalFunctionCall, at);
    // substr stops at the end of s, so a larger n yields the whole text.
    return Made(m, at, [&] { return s.substr(0, Size(n)); });
}

Text TakeRight(Machine& m, const Text& s, int n, CallSite at) {
    if (n < 0) RaiseRuntimeError(m, kIllegalFunctionCall, at);
    // The size test keeps the unsigned subtraction from wrapping. For "HELLO" and n = 2 the copy
    // starts at offset 3, giving "LO".
    return Made(m, at, [&] { return Size(n) >= s.size() ? s : s.substr(s.size() - Size(n)); });
}

Text TakeMiddle(Machine& m, const Text& s, int start, int n, CallSite at) {
    if (start < 1 || n < 0) RaiseRuntimeError(m, kIllegalFunctionCall, at);
    // Past the end substr could throw out_of_range, which Made does not catch.
    if (Size(start) > s.size()) return {};
    return Made(m, at, [&] { return s.substr(Size(start - 1), Size(n)); });
}

void OverwriteMiddle(Machine& m, Text& target, int start, const Text& source, std::optional<int> n, CallSite at) {
    // An empty target is refused for every start.
    if (start < 1 || (n && *n < 0) || Size(start) > target.size()) RaiseRuntimeError(m, kIllegalFunctionCall, at);
    // Target "ABCDE", start 4: 5 - 4 + 1 = 2 places, so source "XYZ" gives count 2.
    std::size_t count = std::min(target.size() - Size(start) + 1, source.size());
    if (n) count = std::min(count, Size(*n));
    // memmove allows source and target to be the same text.
    if (count > 0) std::memmove(target.data() + (start - 1), source.data(), count);
}

int FindText(const Text& s, const Text& t) {
    // Without this test an empty t would be found at 1 in an empty s.
    if (s.empty()) return 0;
    const std::size_t p = s.find(t);
    return p == Text::npos ? 0 : static_cast<int>(p) + 1;
}

Text CharText(Machine& m, int code, CallSite at) {
    if (code < 0 || code > 255) RaiseRuntimeError(m, kIllegalFunctionCall, at);
    return Text(1, static_cast<char>(code));
}

Text Spaces(Machine& m, int n, CallSite at) {
    CheckCount(m, n, at);
    return Made(m, at, [&] { return Text(Size(n), ' '); });
}

Text RepeatChar(Machine& m, int n, int code, CallSite at) {
    CheckCount(m, n, at);
    // The mask accepts codes that CharText refuses: 321 becomes 65, -1 becomes 255.
    return Made(m, at, [&] { return Text(Size(n), static_cast<char>(code & 0xFF)); });
}

}  // namespace linechop
