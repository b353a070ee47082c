// Placeholder until the text operations are built.
#include "runtime/text_ops.h"

namespace linechop {

int TextLength(const Text& s) { return static_cast<int>(s.size()); }
Text JoinText(Machine&, const Text& a, const Text& b, CallSite) { return a + b; }
Order CompareText(const Text& a, const Text& b) {
    int c = a.compare(b);
    return c < 0 ? Order::Less : c > 0 ? Order::Greater : Order::Equal;
}
Text TakeLeft(Machine&, const Text& s, int n, CallSite) { return s.substr(0, static_cast<std::size_t>(n)); }
Text TakeRight(Machine&, const Text& s, int n, CallSite) {
    return s.size() <= static_cast<std::size_t>(n) ? s : s.substr(s.size() - static_cast<std::size_t>(n));
}
Text TakeMiddle(Machine&, const Text& s, int start, int n, CallSite) {
    if (static_cast<std::size_t>(start) > s.size()) return {};
    return s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n));
}
void OverwriteMiddle(Machine&, Text&, int, const Text&, int, CallSite) {}
int FindText(const Text& s, const Text& t) {
    if (s.empty()) return 0;
    auto p = s.find(t);
    return p == Text::npos ? 0 : static_cast<int>(p) + 1;
}
Text CharText(Machine&, int code, CallSite) { return Text(1, static_cast<char>(code)); }
Text Spaces(Machine&, int n, CallSite) { return Text(static_cast<std::size_t>(n), ' '); }
Text RepeatChar(Machine&, int n, int code, CallSite) { return Text(static_cast<std::size_t>(n), static_cast<char>(code)); }

}  // namespace linechop
