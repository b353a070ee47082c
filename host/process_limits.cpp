// The process's limits, read from the system: getrlimit, /proc/self, and the
// memory cgroup's files (version 1 or 2, wherever /proc/self/mountinfo says
// they are mounted).
#include "host/process_limits.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace linechop {
namespace {

// The text of a small file, up to size - 1 bytes and a zero byte.
bool ReadSmallFile(const std::string& path, char* text, std::size_t size) {
    // O_CLOEXEC keeps the descriptor from passing to a program started by another thread while the
    // file is read.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    std::size_t got = 0;
    for (;;) {
        // pread: what the file layer counts as the input's reads stays the input's.
        const ssize_t n = ::pread(file, text + got, size - 1 - got, static_cast<off_t>(got));
        // End of file and an error both end the loop; what was read before an error is still used.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        // Stopping at size - 1 leaves room for the zero byte, so a longer file is cut rather than
        // refused.
        if (got == size - 1) break;
    }
    ::close(file);
    text[got] = '\0';
    // An empty file counts as a failure, as one that cannot be opened does.
    return got > 0;
}

// A limit or count as the cgroup files write it. Only the first three letters are compared because
// a newline follows the word; strtoull likewise stops at the newline, and gives 0 for text without
// a number.
std::uint64_t Number(const char* text) {
    if (std::strncmp(text, "max", 3) == 0) return kNoLimit;
    return std::strtoull(text, nullptr, 10);
}

// The value of a key of a memory.stat file; 0 when it has none.
std::uint64_t StatValue(const char* text, const char* key) {
    const std::size_t length = std::strlen(key);
    for (const char* line = text; line != nullptr && *line != '\0';) {
        // The key must start the line and be followed by a space, so "active_file" matches neither
        // "inactive_file 4096" nor "total_active_file 4096".
        if (std::strncmp(line, key, length) == 0 && line[length] == ' ') return Number(line + length + 1);
        line = std::strchr(line, '\n');
        if (line != nullptr) ++line;
    }
    return 0;
}

// What one memory cgroup directory allows beyond its use (kNoLimit when it
// sets no limit or cannot be read).
std::uint64_t CgroupRoom(const std::string& directory, bool version2) {
    char text[8192];
    if (!ReadSmallFile(directory + (version2 ? "/memory.max" : "/memory.limit_in_bytes"), text, sizeof text))
        return kNoLimit;
    const std::uint64_t limit = Number(text);
    // Version 1 has no word for "no limit" and shows a number close to 2^63 instead, so everything
    // from 2^62 up is taken as none.
    if (limit == kNoLimit || limit >= (std::uint64_t{1} << 62)) return kNoLimit;
    if (!ReadSmallFile(directory + (version2 ? "/memory.current" : "/memory.usage_in_bytes"), text, sizeof text))
        return kNoLimit;
    std::uint64_t used = Number(text);
    if (ReadSmallFile(directory + "/memory.stat", text, sizeof text)) {
        const std::uint64_t files = version2
                                        ? StatValue(text, "active_file") + StatValue(text, "inactive_file")
                                        : StatValue(text, "total_active_file") + StatValue(text, "total_inactive_file");
        // The files are read one after the other, so the page counts may exceed the use read
        // before; the min keeps the unsigned subtraction from wrapping. With a limit of 100 MiB,
        // 80 in use and 30 of file pages, 50 count as used and 50 are left.
        used -= std::min(used, files);
    }
    return limit > used ? limit - used : 0;
}

}  // namespace

// The soft limit less the descriptors open now, counted from /proc/self/fd or, without it, by
// asking about each number in turn. It is a snapshot: another thread may open more at once.
std::uint64_t DescriptorsLeft() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNoLimit;
    std::uint64_t open = 0;
    if (DIR* descriptors = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(descriptors))
            if (entry->d_name[0] != '.') ++open;
        ::closedir(descriptors);
        if (open > 0) --open;  // the listing's own
    } else {
        // F_GETFD fails on a number that is not open. The cap of 65536 keeps a very high limit
        // from costing a system call for each number.
        for (rlim_t fd = 0; fd < limit.rlim_cur && fd < 65536; ++fd)
            if (::fcntl(static_cast<int>(fd), F_GETFD) >= 0) ++open;
    }
    return limit.rlim_cur > open ? limit.rlim_cur - open : 0;
}

std::uint64_t AddressSpaceLeft() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNoLimit;
    char text[256];
    // Here a limit is known to be set, so when the use cannot be read the answer is that nothing
    // is left, not kNoLimit.
    if (!ReadSmallFile("/proc/self/statm", text, sizeof text)) return 0;
    // The first number of statm is the whole mapped size in pages: 2560 pages of 4096 bytes are
    // 10485760 bytes.
    const std::uint64_t used = std::strtoull(text, nullptr, 10) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

// Finds the process's cgroup path in /proc/self/cgroup and the mount point in mountinfo, joins the
// two, and takes the least CgroupRoom from there up to the root of the mount.
std::uint64_t MemoryLeft() {
    char text[4096];
    if (!ReadSmallFile("/proc/self/cgroup", text, sizeof text)) return kNoLimit;
    std::string v1Path, v2Path;
    for (char* line = std::strtok(text, "\n"); line != nullptr; line = std::strtok(nullptr, "\n")) {
        // A line is "id:controllers:path". Only the first two colons divide it, so a path may hold
        // colons itself.
        const char* first = std::strchr(line, ':');
        const char* second = first ? std::strchr(first + 1, ':') : nullptr;
        if (second == nullptr) continue;
        const std::string controllers(first + 1, second);
        // The commas added at both ends make "memory" match as a whole item of the list, wherever
        // it stands.
        if (("," + controllers + ",").find(",memory,") != std::string::npos) v1Path = second + 1;
        // The version 2 hierarchy is the line with id 0 and no controllers, "0::/path".
        if (controllers.empty() && std::strncmp(line, "0:", 2) == 0) v2Path = second + 1;
    }
    // Where the hierarchies are mounted.
    std::FILE* mounts = std::fopen("/proc/self/mountinfo", "re");
    if (mounts == nullptr) return kNoLimit;
    std::string v1Mount, v2Mount;
    char line[4096];
    while (std::fgets(line, sizeof line, mounts) != nullptr) {
        char root[1024], point[1024], type[64], options[1024];
        const char* dash = std::strstr(line, " - ");
        // The number of optional fields before " - " varies, so the type and options are read from
        // the dash on. Mounts whose root is not "/" show only a subtree, to which the paths of
        // /proc/self/cgroup could not simply be appended.
        if (dash == nullptr || std::sscanf(line, "%*s %*s %*s %1023s %1023s", root, point) != 2 ||
            std::sscanf(dash + 3, "%63s %*s %1023s", type, options) != 2 || std::strcmp(root, "/") != 0)
            continue;
        if (std::strcmp(type, "cgroup2") == 0 && v2Mount.empty()) v2Mount = point;
        if (std::strcmp(type, "cgroup") == 0 &&
            (std::string(",") + options + ",").find(",memory,") != std::string::npos)
            v1Mount = point;
    }
    std::fclose(mounts);
    // Where both versions are mounted, version 1 is used if it has the memory controller, and this
    // needs both its mount and the process's path in it.
    const bool version2 = v1Mount.empty() || v1Path.empty();
    const std::string mount = version2 ? v2Mount : v1Mount;
    std::string path = version2 ? v2Path : v1Path;
    if (mount.empty()) return kNoLimit;
    // The least room of the cgroup and of every one above it.
    std::uint64_t room = kNoLimit;
    for (;;) {
        // A limit on any cgroup above binds this one too. "/a/b" is looked at as "/a/b", "/a" and
        // then the empty path, the mount itself; a level without a limit gives kNoLimit and leaves
        // the minimum as it is.
        room = std::min(room, CgroupRoom(mount + path, version2));
        if (path.empty() || path == "/") break;
        path.erase(path.rfind('/'));
    }
    return room;
}

std::uint8_t* TakePages(std::size_t bytes) {
    // Anonymous pages come zeroed from the kernel. A size of 0 makes mmap fail, and so gives
    // nullptr.
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(pages);
}

// The size must be the one given to TakePages, as munmap is told nothing else about the extent; a
// null pointer is accepted and ignored.
void GivePagesBack(std::uint8_t* pages, std::size_t bytes) {
    if (pages != nullptr) ::munmap(pages, bytes);
}

}  // namespace linechop
