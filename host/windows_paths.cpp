/*
 * Turns names between UTF-8 and UTF-16 and rewrites, splits and judges Windows paths purely as
 * text, without asking the file system. On the way out SystemPath converts with Utf16Of and then
 * puts the long prefix before an absolute path. On the way back the working directory passes
 * through Utf8Of and TakeApartAbsolutePath, and the name lookup joins its root and components
 * again. The two name tests take one component at a time, and no state is kept between calls.
 */
#include "host/windows_paths.h"

#include "host/cp437.h"

namespace linechop {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// Bytes outside a to z pass unchanged, so the UTF-8 bytes of a superscript digit survive the
// folding.
char FoldLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

std::u16string Utf16Of(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c = 0;
        // Kept so that a failed decode moves on by exactly one byte, wherever the decoder left
        // pos: the loop advances, and a good character after a bad byte is still read.
        const std::size_t before = pos;
        if (!DecodeUtf8(utf8, pos, c)) {
            out.push_back(kReplacement);
            pos = before + 1;
            continue;
        }
        // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten,
        // 0x200, give 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string Utf8Of(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string SystemPath(std::string_view utf8Path) {
    std::u16string path = Utf16Of(utf8Path);
    for (char16_t& c : path)
        if (c == u'/') c = u'\\';
    // Tested before the share form, which also begins with two backslashes; otherwise a long path
    // would be prefixed again.
    if (path.rfind(u"\\\\?\\", 0) == 0 || path.rfind(u"\\\\.\\", 0) == 0) return path;
    const bool drive = path.size() >= 3 && path[1] == u':' && path[2] == u'\\' &&
                       ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    if (drive) return u"\\\\?\\" + path;
    if (path.rfind(u"\\\\", 0) == 0) return u"\\\\?\\UNC\\" + path.substr(2);
    return path;
}

// On false, taken may hold a partial root and old components, so it is not to be used.
bool TakeApartAbsolutePath(std::string_view path, RootedPath& taken) {
    std::string text(path);
    for (char& c : text)
        if (c == '/') c = '\\';
    std::string_view rest = text;
    // Comes before the shorter "\\?\" test, which would match this prefix too.
    if (rest.rfind("\\\\?\\UNC\\", 0) == 0) {
        rest.remove_prefix(8);
        taken.root = "\\\\";
    } else if (rest.rfind("\\\\?\\", 0) == 0 || rest.rfind("\\\\.\\", 0) == 0) {
        rest.remove_prefix(4);
        taken.root.clear();
    } else if (rest.rfind("\\\\", 0) == 0) {
        rest.remove_prefix(2);
        taken.root = "\\\\";
    } else {
        taken.root.clear();
    }
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t end = rest.find('\\', start);
        if (end == std::string_view::npos) end = rest.size();
        // Doubled and trailing separators give empty pieces, dropped here: "C:\A\\B\" yields "C:",
        // "A" and "B".
        if (end > start) parts.emplace_back(rest.substr(start, end - start));
        start = end + 1;
    }
    std::size_t rootParts = 0;
    if (taken.root.empty()) {
        // A drive: its letter and the colon, then a separator.
        const bool drive = rest.size() >= 3 && rest[1] == ':' && rest[2] == '\\' &&
                           ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
        if (!drive) return false;
        taken.root = std::string(rest.substr(0, 2)) + "\\";
        rootParts = 1;
    } else {
        // A share: the server and the share's name.
        if (parts.size() < 2) return false;
        taken.root += parts[0] + "\\" + parts[1] + "\\";
        rootParts = 2;
    }
    taken.components.assign(parts.begin() + static_cast<std::ptrdiff_t>(rootParts), parts.end());
    return true;
}

bool IsSystemDeviceName(std::string_view component) {
    // Only the part before the first dot counts: "nul.tar.gz" is judged as "nul", and "CON .txt"
    // as "CON".
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string folded;
    for (char c : stem) folded.push_back(FoldLetter(c));
    if (folded == "CON" || folded == "PRN" || folded == "AUX" || folded == "NUL") return true;
    if (folded.rfind("COM", 0) != 0 && folded.rfind("LPT", 0) != 0) return false;
    const std::string_view number = std::string_view(folded).substr(3);
    // A digit, or a superscript one, two or three (code page 437 has the two).
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

bool EndsInDotOrBlank(std::string_view component) {
    if (component.empty() || component == "." || component == "..") return false;
    return component.back() == '.' || component.back() == ' ';
}

}  // namespace linechop
