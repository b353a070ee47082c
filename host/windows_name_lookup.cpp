// The program's names on Windows: every path absolute, from the working
// directory as the system keeps it ("C:" is its volume and "\" that
// volume's root, a share's root for a working directory on a share), joined
// with "\" and handed to the system in the long form that lifts the old
// 260-character limit (windows_paths.h).  The file system already ignores
// case, so no directory is scanned for a case variant; a name it takes for
// a device, or would change, is refused before it reaches it.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cerrno>
#include <iterator>

#include "host/name_lookup.h"
#include "host/windows_errors.h"
#include "host/windows_paths.h"

namespace linechop::name_lookup {
namespace {

// The most UTF-16 units of a path the system takes, less its long form's prefix.
constexpr std::size_t kLongestSystemPath = 32767 - (std::size(u"\\\\?\\UNC\\") - 1);

std::wstring Wide(const std::string& path) {
    const std::u16string system = SystemPath(path);
    return std::wstring(system.begin(), system.end());
}

// The working directory taken apart; false when the system cannot say it.
bool WorkingDirectory(RootedPath& taken) {
    for (int attempt = 0; attempt < 4; ++attempt) {  // it may change between the two calls
        const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
        if (size == 0) return false;
        std::wstring buffer(size, L'\0');
        const DWORD got = ::GetCurrentDirectoryW(size, buffer.data());
        if (got == 0) return false;
        if (got >= size) continue;
        buffer.resize(got);
        return TakeApartAbsolutePath(Utf8Of(std::u16string(buffer.begin(), buffer.end())), taken);
    }
    return false;
}

// The root and the first `count` components of a taken-apart path.
std::string PathOf(const RootedPath& taken, std::size_t count) {
    std::string path = taken.root;
    for (std::size_t k = 0; k < count && k < taken.components.size(); ++k) path = Join(path, taken.components[k]);
    return path;
}

DWORD AttributesOf(const std::string& path, int& error) {
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    error = attributes == INVALID_FILE_ATTRIBUTES ? ErrnoOfWindowsError(::GetLastError()) : 0;
    return attributes;
}

}  // namespace

bool WorkingDirectoryIsThere() {
    RootedPath here;
    return WorkingDirectory(here) && LookForDirectory(PathOf(here, here.components.size())) == 0;
}

bool IsTheRoot(std::size_t levelsUp) {
    RootedPath here;
    return WorkingDirectory(here) && here.components.size() <= levelsUp;
}

NameProblem SystemProblem(std::string_view component) {
    if (IsSystemDeviceName(component)) return NameProblem::Device;
    if (EndsInDotOrBlank(component)) return NameProblem::Refused;
    return NameProblem::None;
}

std::size_t PathLength(std::string_view path) { return Utf16Of(path).size(); }

std::size_t LongestPath() { return kLongestSystemPath; }

std::string StartOf(const DosName& name) {
    RootedPath here;
    if (!WorkingDirectory(here)) return {};  // nowhere: the lookup finds no directory
    if (name.fromRoot) return here.root;
    const std::size_t depth = here.components.size();
    return PathOf(here, name.levelsUp < depth ? depth - name.levelsUp : 0);
}

std::string Join(const std::string& directory, const std::string& entry) {
    if (!directory.empty() && directory.back() == '\\') return directory + entry;
    return directory + '\\' + entry;
}

int LookForEntry(const std::string& path) {
    int error = 0;
    AttributesOf(path, error);
    return error;
}

int LookForDirectory(const std::string& path) {
    if (path.empty()) return ENOENT;
    int error = 0;
    const DWORD attributes = AttributesOf(path, error);
    if (error != 0) return error;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
}

std::string FindCaseVariant(const std::string&, const std::string&) { return {}; }

}  // namespace linechop::name_lookup
