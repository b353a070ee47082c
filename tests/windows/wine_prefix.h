// What the tests that run the Windows build's programs under Wine share: the
// Windows build (LINECHOP_WINDOWS_BUILD names its folder; make windows-test
// sets it), a Wine prefix, and the words of the command that starts one of
// its programs.  The prefix is the one WINEPREFIX names when it is made
// already (make windows-test makes one for all its tests), else one made
// here in a scratch folder and removed with it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "terminal/tmux_pane.h"

namespace linechop::testing {

inline std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

inline std::filesystem::path WindowsBuild() { return EnvironmentValue("LINECHOP_WINDOWS_BUILD"); }

inline bool HaveWine() { return std::system("command -v wine >/dev/null 2>&1") == 0; }

// Why the Windows runs cannot be made here; empty when they can.
inline std::string WhyNoWineRuns(const std::filesystem::path& program) {
    if (!HaveWine()) return "wine is not installed";
    if (WindowsBuild().empty()) return "set LINECHOP_WINDOWS_BUILD to the Windows build (make windows-test)";
    if (!std::filesystem::exists(program)) return "no " + program.string() + " (make windows)";
    return "";
}

class WinePrefix {
public:
    // The prefix, made the first time; empty when it could not be made.
    static const std::filesystem::path& Path() {
        static WinePrefix prefix;
        return prefix.path_;
    }
    // The variables a command under Wine runs with, each "NAME=value" quoted.
    static std::string Environment(const std::filesystem::path& prefix = Path()) {
        return "WINEPREFIX=" + ShellQuote(prefix.string()) + " WINEDEBUG=-all";
    }

private:
    WinePrefix() {
        const std::filesystem::path given = EnvironmentValue("WINEPREFIX");
        if (!given.empty() && std::filesystem::exists(given / "system.reg")) {
            path_ = given;
            return;
        }
        char pattern[] = "/tmp/linechop-wine-prefix-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        scratch_ = pattern;
        const std::filesystem::path made = scratch_ / "prefix";
        CommandOutput("env WINEARCH=win64 " + Environment(made) +
                      " sh -c 'wineboot -i && wineserver -w' >/dev/null 2>&1");
        if (std::filesystem::exists(made / "system.reg")) path_ = made;
    }
    ~WinePrefix() {
        if (scratch_.empty()) return;
        CommandOutput(Environment(scratch_ / "prefix") + " wineserver -k >/dev/null 2>&1");
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
    }
    std::filesystem::path scratch_, path_;
};

}  // namespace linechop::testing
