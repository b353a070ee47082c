// One program in an 80 x 25 pane (or one of fewer rows) of a private tmux server, driven by
// send-keys and read back with capture-pane.  The pane runs a script that
// notes `stty -a` before and after the program (and while it is stopped),
// the program's process id, the keys it left unread and its exit status, in
// a directory of the harness's own (not the program's).
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace linechop::testing {

inline std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    return out + "'";
}

// The standard output of a shell command.
inline std::string CommandOutput(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

inline std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// The process has made the file `begun` and sleeps, in a read of a pipe or
// a poll, or with no wait channel shown; the same answer again 100 ms later,
// so that a passing moment between two reads is not taken for the wait.
inline bool SleepsAfterMaking(pid_t pid, const std::filesystem::path& begun) {
    const std::filesystem::path wchan = "/proc/" + std::to_string(pid) + "/wchan";
    const std::filesystem::path stat = "/proc/" + std::to_string(pid) + "/stat";
    auto waiting = [&] {
        if (!std::filesystem::exists(begun)) return false;
        const std::string where = FileText(wchan);
        if (!where.empty() && where != "0")  // in the read, or waiting for something to read
            return where.find("pipe_read") != std::string::npos || where.find("poll") != std::string::npos;
        const std::string state = FileText(stat);  // no wait channel shown: asleep is enough
        const std::size_t close = state.rfind(')');
        return close != std::string::npos && state.compare(close + 1, 3, " S ") == 0;
    };
    if (!WaitUntil(waiting, std::chrono::seconds(30))) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return waiting();
}

// A pane's shell has job control, as a user's shell does: the program runs
// in a process group of its own, the terminal's foreground one.  When it
// stops (status 128 + SIGTSTP) the shell notes the terminal's settings and
// waits for a line typed, then continues it with fg.
class TmuxPane {
public:
    // With `outputLog`, every byte the pane's program writes to the terminal
    // is kept there (tmux's pipe-pane), from before the program starts.
    TmuxPane(const std::filesystem::path& harness, const std::filesystem::path& workDir,
             const std::vector<std::string>& program, const std::filesystem::path& outputLog = {}, int rows = 25)
        : harness_(harness) {
        std::filesystem::create_directories(harness_);
        // The harness directory is unique (a fresh temporary one), and so is its name.
        socket_ = "linechop-e2e-" + std::to_string(::getpid()) + "-" + harness_.parent_path().filename().string();
        std::string run;
        for (const std::string& word : program) run += ' ' + ShellQuote(word);
        const std::string h = ShellQuote(harness_.string());
        std::ofstream script(harness_ / "pane.sh");
        script << "#!/bin/sh\n"
               << "set -m\n"
               // A job that dies of SIGINT does not end the shell, as it
               // would not end a user's interactive one.
               << "trap : INT\n"
               << "stty -a > " << h << "/stty-before.txt\n";
        if (!outputLog.empty())
            script << "while [ ! -e " << ShellQuote(outputLog.string()) << " ]; do sleep 0.05; done\n";
        script << "cd " << ShellQuote(workDir.string()) << " || exit 1\n"
               << "sh -c 'echo $$ > \"$0\"/pid.txt; exec \"$@\"' " << h << run << "\n"
               << "status=$?\n"
               << "while [ $status -eq 148 ]; do\n"
               << "  stty -a > " << h << "/stty-stopped.txt\n"
               << "  echo stopped >> " << h << "/stops.txt\n"
               << "  read answer\n"
               << "  fg > /dev/null\n"
               << "  status=$?\n"
               << "done\n"
               << "stty -a > " << h
               << "/stty-after.txt\n"
               // What was typed and is still there for the shell to read.
               << "stty -icanon min 0 time 1; dd bs=4096 count=1 of=" << h << "/leftover.txt 2>/dev/null; stty icanon\n"
               << "echo $status > " << h << "/status.tmp && mv " << h << "/status.tmp " << h
               << "/status.txt\n"
               // The pane stays for capture-pane; a server left behind by a
               // test that died ends itself.
               << "sleep 240\n"
               << "tmux kill-server\n";
        script.close();
        std::filesystem::permissions(harness_ / "pane.sh", std::filesystem::perms::owner_all);
        std::string start = "new-session -d -x 80 -y " + std::to_string(rows) + " -s t " +
                            ShellQuote((harness_ / "pane.sh").string()) + " \\; set-option -t t remain-on-exit on";
        if (!outputLog.empty())
            start += " \\; pipe-pane -o -t t " + ShellQuote("cat > " + ShellQuote(outputLog.string()));
        Tmux(start);
        socketPath_ = Tmux("display -p -t t '#{socket_path}'");
        while (!socketPath_.empty() && socketPath_.back() == '\n') socketPath_.pop_back();
    }
    // The server goes, and the socket it leaves behind.
    ~TmuxPane() {
        Tmux("kill-server");
        std::error_code ignored;
        if (socketPath_.rfind('/', 0) == 0) std::filesystem::remove(socketPath_, ignored);
    }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    std::string Tmux(const std::string& arguments) const {
        return CommandOutput("env -u TMUX LC_ALL=C.UTF-8 tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>&1");
    }
    // The pane's rows; with colours, every cell (trailing blanks too) and the
    // changes of graphic rendition between them.
    std::string Capture(bool colours) const {
        return Tmux(std::string("capture-pane -p ") + (colours ? "-e -N " : "") + "-t t");
    }
    void Keys(const std::string& names) const { Tmux("send-keys -t t " + names); }
    void Literal(const std::string& text) const { Tmux("send-keys -t t -l " + ShellQuote(text)); }
    // The terminal's cursor, row and column from 1.
    std::pair<int, int> Cursor() const {
        std::istringstream in(Tmux("display -p -t t '#{cursor_y} #{cursor_x}'"));
        int row = -1, column = -1;
        in >> row >> column;
        return {row + 1, column + 1};
    }

    bool WaitForText(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        return WaitUntil([&] { return Capture(false).find(text) != std::string::npos; }, limit);
    }
    bool WaitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(40)) const {
        return WaitUntil([&] { return std::filesystem::exists(harness_ / "status.txt"); }, limit);
    }
    int Status() const { return std::stoi(FileText(harness_ / "status.txt")); }
    pid_t Pid() const {
        pid_t pid = 0;
        WaitUntil([&] { return (pid = static_cast<pid_t>(std::atol(FileText(harness_ / "pid.txt").c_str()))) > 0; },
                  std::chrono::seconds(10));
        return pid;
    }
    std::string SettingsBefore() const { return FileText(harness_ / "stty-before.txt"); }
    std::string SettingsAfter() const { return FileText(harness_ / "stty-after.txt"); }
    // The bytes typed during the run that were left for the shell.
    std::string Leftover() const { return FileText(harness_ / "leftover.txt"); }
    // How often the program stopped, and the settings at the last stop.
    int Stops() const {
        const std::string notes = FileText(harness_ / "stops.txt");
        return static_cast<int>(std::count(notes.begin(), notes.end(), '\n'));
    }
    std::string SettingsStopped() const { return FileText(harness_ / "stty-stopped.txt"); }

private:
    std::filesystem::path harness_;
    std::string socket_;
    std::string socketPath_;
};

}  // namespace linechop::testing
