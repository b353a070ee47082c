// The whole-run cases of tests/cases: every folder there is one run of the
// program on the simulated host, in a fresh directory, checked against the
// folder's golden files (the format is in tests/cases/README.md).  Each
// folder is a test of its own, Case.<folder>, registered when the test
// program starts.  With LINECHOP_UPDATE_GOLDEN=1 the golden files are written
// anew from the current program instead of compared.
//
// With LINECHOP_CASES_SIM set to a command that starts a linechop-sim (the
// Windows build's under Wine, say), each case is that program's run in the
// scratch directory instead, held to the same golden files, which are then
// never written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_sequence.h"
#include "host/cp437.h"
#include "host/sim_host.h"
#include "runtime/machine.h"
#include "support/scenario.h"
#include "support/split_runs.h"
#include "tools/screen_dump.h"
#include "tools/sim_transcript.h"

namespace linechop::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kCasesDir = fs::path(LINECHOP_SOURCE_DIR) / "tests" / "cases";
// Marks a directory that must exist though it is empty (git keeps no empty
// directories); it is neither copied nor compared.
const std::string kKeepMarker = ".keep";

// The command that starts another build's linechop-sim; empty: the runs are made here.
std::string SimCommand() {
    const char* command = std::getenv("LINECHOP_CASES_SIM");
    return command != nullptr ? command : "";
}

bool Updating() {
    const char* update = std::getenv("LINECHOP_UPDATE_GOLDEN");
    return update && std::string(update) == "1" && SimCommand().empty();
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A one-line setting file without its line end; "" when there is none.
std::string Setting(const fs::path& path) {
    std::string text = ReadFile(path);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// What line n (from 1) of a screen golden shows: line 1 is the heading,
// then the 25 rows, then their 25 rows of attributes, then the cursor.
std::string ScreenLineName(std::size_t n) {
    if (n >= 2 && n <= 26) return "row " + std::to_string(n - 1);
    if (n >= 27 && n <= 51) return "attr " + std::to_string(n - 26);
    return "line " + std::to_string(n);
}

std::string PlainLineName(std::size_t n) { return "line " + std::to_string(n); }

// The columns (from 1) where two versions of a row differ, as "3, 7-9": a
// screen row counts UTF-8 characters, a row of attributes two hex digits each.
std::string ChangedColumns(const std::string& was, const std::string& is, bool attributes) {
    auto cells = [attributes](const std::string& line) {
        std::vector<std::string> out;
        for (std::size_t k = 0; k < line.size();) {
            std::size_t length = 1;
            if (attributes) {
                length = 2;
            } else {
                const auto lead = static_cast<unsigned char>(line[k]);
                length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            }
            out.push_back(line.substr(k, length));
            k += length;
        }
        return out;
    };
    const std::vector<std::string> a = cells(was), b = cells(is);
    std::string out;
    for (std::size_t k = 0; k < std::max(a.size(), b.size());) {
        auto cell = [](const std::vector<std::string>& row, std::size_t i) { return i < row.size() ? row[i] : " "; };
        if (cell(a, k) == cell(b, k)) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end + 1 < std::max(a.size(), b.size()) && cell(a, end + 1) != cell(b, end + 1)) ++end;
        if (!out.empty()) out += ", ";
        out += std::to_string(k + 1) + (end > k ? "-" + std::to_string(end + 1) : "");
        k = end + 1;
    }
    return out;
}

// The lines that differ, with two lines around each change: "-" as the golden
// file has it, "+" as the run made it.
std::string LineDiff(const std::string& expected, const std::string& actual, std::string (*name)(std::size_t)) {
    const std::vector<std::string> a = Lines(expected), b = Lines(actual);
    const std::size_t n = a.size(), m = b.size();
    if (n * m > 4'000'000) {  // too long to align: the first line that differs
        std::size_t k = 0;
        while (k < n && k < m && a[k] == b[k]) ++k;
        return "  first difference at " + name(k + 1) + "\n";
    }
    // Longest common subsequence, then the edit script it gives.
    std::vector<std::vector<unsigned>> common(n + 1, std::vector<unsigned>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    struct Step {
        char mark;  // ' ', '-' or '+'
        std::size_t line;
        const std::string* text;
    };
    std::vector<Step> steps;
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            steps.push_back({' ', i + 1, &a[i]});
            ++i, ++j;
        } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
            steps.push_back({'-', i + 1, &a[i]});
            ++i;
        } else {
            steps.push_back({'+', j + 1, &b[j]});
            ++j;
        }
    }
    // Two unchanged lines are shown on either side of every change.
    std::vector<bool> shown(steps.size(), false);
    for (std::size_t k = 0; k < steps.size(); ++k)
        if (steps[k].mark != ' ')
            for (std::size_t s = k >= 2 ? k - 2 : 0; s <= k + 2 && s < steps.size(); ++s) shown[s] = true;
    std::string out;
    bool skipped = false;
    for (std::size_t s = 0; s < steps.size(); ++s) {
        if (!shown[s]) {
            skipped = true;
            continue;
        }
        if (skipped && !out.empty()) out += "  ...\n";
        skipped = false;
        std::string label = name(steps[s].line);
        label.resize(std::max<std::size_t>(label.size(), 8), ' ');
        out += std::string(1, steps[s].mark) + label + "|" + *steps[s].text + "\n";
        // A line changed in place: which columns.
        const Step* before = s > 0 ? &steps[s - 1] : nullptr;
        if (steps[s].mark == '+' && before && before->mark == '-' && name(steps[s].line) == name(before->line)) {
            const bool attributes = label.rfind("attr", 0) == 0;
            out += "          columns " + ChangedColumns(*before->text, *steps[s].text, attributes) + "\n";
        }
    }
    return out;
}

// Compares a golden file of the case with what the run made, or writes it
// when updating.
void CheckGolden(const fs::path& file, const std::string& actual, std::string (*name)(std::size_t)) {
    if (Updating()) {
        WriteFile(file, actual);
        return;
    }
    if (!fs::exists(file)) {
        ADD_FAILURE() << "no " << file << " (LINECHOP_UPDATE_GOLDEN=1 writes it from the current program)";
        return;
    }
    const std::string expected = ReadFile(file);
    if (expected != actual)
        ADD_FAILURE() << file.filename().string() << " differs from the run (-golden, +run):\n"
                      << LineDiff(expected, actual, name);
}

// A directory tree as its entries: the path of each, relative to the root,
// and what it is (a file's bytes, a directory, or a link and its target).
struct Entry {
    enum Kind { File, Directory, Link } kind;
    std::string bytes;
};
using Tree = std::map<std::string, Entry>;

Tree ReadTree(const fs::path& root) {
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), root).generic_string();
        if (it->path().filename() == kKeepMarker) continue;
        if (it->is_symlink()) {
            tree[relative] = {Entry::Link, fs::read_symlink(it->path()).string()};
            it.disable_recursion_pending();
        } else if (it->is_directory()) {
            tree[relative] = {Entry::Directory, ""};
        } else {
            tree[relative] = {Entry::File, ReadFile(it->path())};
        }
    }
    return tree;
}

// Writes the entries under root; marking, it gives every empty directory its
// marker so that git keeps it.
void WriteTree(const Tree& tree, const fs::path& root, bool mark) {
    fs::create_directories(root);
    for (const auto& [relative, entry] : tree) {
        const fs::path path = root / relative;
        if (entry.kind == Entry::Directory) {
            fs::create_directories(path);
        } else if (entry.kind == Entry::Link) {
            fs::create_symlink(entry.bytes, path);
        } else {
            WriteFile(path, entry.bytes);
        }
    }
    if (!mark) return;
    for (const auto& [relative, entry] : tree) {
        const fs::path path = root / relative;
        if (entry.kind == Entry::Directory && fs::is_empty(path)) WriteFile(path / kKeepMarker, "");
    }
    if (fs::is_empty(root)) WriteFile(root / kKeepMarker, "");
}

bool LooksLikeText(const std::string& bytes) {
    return bytes.size() <= 200'000 && bytes.find('\0') == std::string::npos;
}

// The directory as the run left it against the case's after/.
void CheckTree(const fs::path& golden, const fs::path& scratch) {
    const Tree actual = ReadTree(scratch);
    if (Updating()) {
        fs::remove_all(golden);
        WriteTree(actual, golden, true);
        return;
    }
    const Tree expected = ReadTree(golden);
    std::string faults;
    for (const auto& [relative, entry] : expected)
        if (!actual.count(relative)) faults += "  missing after the run: " + relative + "\n";
    for (const auto& [relative, entry] : actual) {
        auto want = expected.find(relative);
        if (want == expected.end()) {
            faults += "  left by the run but not in after/: " + relative + "\n";
        } else if (want->second.kind != entry.kind) {
            faults += "  not the same kind of entry: " + relative + "\n";
        } else if (want->second.bytes != entry.bytes) {
            faults += "  " + relative + " differs (" + std::to_string(want->second.bytes.size()) +
                      " bytes in after/, " + std::to_string(entry.bytes.size()) + " after the run)";
            if (entry.kind == Entry::File && LooksLikeText(entry.bytes) && LooksLikeText(want->second.bytes))
                faults += ":\n" + LineDiff(want->second.bytes, entry.bytes, PlainLineName);
            else faults += "\n";
        }
    }
    if (!faults.empty()) ADD_FAILURE() << "the files after the run differ from after/:\n" << faults;
}

bool ParseTime(const std::string& text, TimeOfDay& time) {
    int h = 0, m = 0, s = 0, hs = 0;
    char extra = 0;
    const int fields = std::sscanf(text.c_str(), "%d:%d:%d.%d%c", &h, &m, &s, &hs, &extra);
    if (fields < 3 || fields > 4) return false;
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || hs < 0 || hs > 99) return false;
    time = {h, m, s, hs};
    return true;
}

// Inputs too large to keep as files: each line of `generated` is a file name,
// a first number and a count, for the numbered lines "LINE nnnnn" CR LF.
void WriteGenerated(const fs::path& list, const fs::path& scratch) {
    std::istringstream lines(ReadFile(list));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        int first = 0, count = 0;
        if (!(fields >> name >> first >> count) || count < 0) {
            ADD_FAILURE() << "generated: not a name, a first number and a count: " << line;
            continue;
        }
        WriteFile(scratch / name, NumberedLines(first, count));
    }
}

std::string WaitScreen(const std::string& dump, int row, int column) {
    return "--- wait\n" + dump + "cursor " + std::to_string(row) + " " + std::to_string(column) + "\n";
}

// What a case compares of a run: the final screen as linechop-sim --attrs
// prints it (no waits), the screen at every wait with its cursor, what the
// screens do not show (the kind of every wait, the keys typed ahead that the
// run never read, and the exit status), and the stream of a redirected
// standard output.
struct CaseRun {
    int status = -1;
    std::string finalScreen;
    std::vector<std::string> waitScreens;
    std::string facts;
    std::string output;
};

CaseRun RunHere(const SimOptions& options) {
    SimHost host(options);
    Machine machine(host, Utf8ToCp437(options.typedCommandLine));
    CaseRun run;
    run.status = RunLinechop(machine);
    const SimHost noWaits{SimOptions{}};
    run.finalScreen = SimTranscript(noWaits, machine, run.status, true);
    for (std::size_t k = 0; k < host.waits().size(); ++k) {
        const SimWait& wait = host.waits()[k];
        run.waitScreens.push_back(WaitScreen(DumpScreen(wait.screen, true), wait.cursor.row, wait.cursor.column));
        run.facts += "wait " + std::to_string(k + 1) + (wait.why == PresentReason::KeyWait ? " key\n" : " clock\n");
    }
    run.facts += "keys left " + std::to_string(host.keysLeft()) + "\n";
    run.facts += "exit " + std::to_string(run.status) + "\n";
    run.output = host.capturedOutput();
    return run;
}

std::string Quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The run of the linechop-sim that `command` starts, in the working
// directory, from its transcript with --attrs --waits --facts.
CaseRun RunByCommand(const std::string& command, const std::string& keys, const std::string& time,
                     const SimOptions& options, const fs::path& outputFile) {
    std::string line = command + " --attrs --waits --facts";
    if (!keys.empty()) line += " --keys " + Quoted(keys);
    if (!time.empty()) line += " --time " + Quoted(time);
    if (options.standardOutputRedirected) line += " --stdout " + Quoted(outputFile.string());
    line += " -- " + Quoted(options.typedCommandLine) + " </dev/null 2>/dev/null";
    CaseRun run;
    std::string transcript;
    if (std::FILE* pipe = ::popen(line.c_str(), "r")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) transcript.append(buffer, n);
        const int status = ::pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Its sections: "--- wait N", "--- final" and "--- facts", each to the next.
    std::vector<std::string> waits;
    std::string section, body, facts;
    auto close = [&] {
        if (section.rfind("--- wait ", 0) == 0) waits.push_back(body);
        else if (section == "--- final") run.finalScreen = "--- final\n" + body;
        else if (section == "--- facts") facts = body;
        body.clear();
    };
    for (const std::string& text : Lines(transcript)) {
        if (text.rfind("--- ", 0) == 0) {
            close();
            section = text;
        } else {
            body += text + "\n";
        }
    }
    close();
    run.facts.clear();
    for (const std::string& fact : Lines(facts)) {
        int number = 0, row = 0, column = 0;
        char kind[8] = {};
        if (std::sscanf(fact.c_str(), "wait %d %7s cursor %d %d", &number, kind, &row, &column) == 4 && number >= 1 &&
            static_cast<std::size_t>(number) <= waits.size()) {
            run.waitScreens.push_back(WaitScreen(waits[static_cast<std::size_t>(number) - 1], row, column));
            run.facts += "wait " + std::to_string(number) + " " + kind + "\n";
        } else {
            run.facts += fact + "\n";
        }
    }
    run.facts += "exit " + std::to_string(run.status) + "\n";
    if (options.standardOutputRedirected) run.output = ReadFile(outputFile);
    EXPECT_FALSE(run.finalScreen.empty()) << "no final screen from " << line << ":\n" << transcript;
    return run;
}

// The wait goldens a case keeps, wait-N.txt, by N.
std::map<std::size_t, fs::path> WaitGoldens(const fs::path& dir) {
    std::map<std::size_t, fs::path> goldens;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= 9 || name.rfind("wait-", 0) != 0 || name.compare(name.size() - 4, 4, ".txt") != 0) continue;
        const std::string digits = name.substr(5, name.size() - 9);
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0') continue;
        goldens[std::stoul(digits)] = entry.path();
    }
    return goldens;
}

// A file the runner would pass over is a mistake (a golden misnamed, say).
void CheckNames(const fs::path& dir, const std::map<std::size_t, fs::path>& waits) {
    static const char* const kKnown[] = {"cmd",        "keys",    "time",   "generated", "screen.txt",
                                         "stdout.txt", "run.txt", "before", "after"};
    auto isWaitGolden = [&](const fs::path& path) {
        return std::any_of(waits.begin(), waits.end(), [&](const auto& wait) { return wait.second == path; });
    };
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        const bool known =
            std::find(std::begin(kKnown), std::end(kKnown), name) != std::end(kKnown) || isWaitGolden(entry.path());
        if (!known) ADD_FAILURE() << "a file no case holds: " << entry.path() << " (see tests/cases/README.md)";
    }
}

void RunCase(const fs::path& dir) {
    ASSERT_TRUE(fs::exists(dir / "cmd")) << dir << " holds no cmd: every case folder needs one (see README.md)";
    const std::map<std::size_t, fs::path> waitGoldens = WaitGoldens(dir);
    CheckNames(dir, waitGoldens);
    SimOptions options;
    options.recordWaits = true;
    std::string error, keys, time;
    if (fs::exists(dir / "keys")) {
        keys = Setting(dir / "keys");
        ASSERT_TRUE(ParseKeyScript(keys, options.keys, error)) << "keys: " << error;
    }
    if (fs::exists(dir / "time")) {
        time = Setting(dir / "time");
        ASSERT_TRUE(ParseTime(time, options.startTime)) << "time: not HH:MM:SS.hh";
    }
    options.standardOutputRedirected = fs::exists(dir / "stdout.txt");
    options.typedCommandLine = Setting(dir / "cmd");  // the arguments as typed, as linechop-sim keeps them

    ScratchDir outputs;  // beside the run's directory, so that after/ does not see them
    ScratchDir scratch;
    if (fs::exists(dir / "before")) WriteTree(ReadTree(dir / "before"), scratch.path(), false);
    if (fs::exists(dir / "generated")) WriteGenerated(dir / "generated", scratch.path());

    const std::string command = SimCommand();
    const CaseRun run =
        command.empty() ? RunHere(options) : RunByCommand(command, keys, time, options, outputs.path() / "stdout.txt");

    // The final screen; a case that keeps no other golden keeps this one.
    const bool otherGoldens = !waitGoldens.empty() || fs::exists(dir / "run.txt") || fs::exists(dir / "stdout.txt");
    if (fs::exists(dir / "screen.txt") || !otherGoldens)
        CheckGolden(dir / "screen.txt", run.finalScreen, ScreenLineName);
    for (const auto& [number, file] : waitGoldens) {
        if (number > run.waitScreens.size()) {
            ADD_FAILURE() << file.filename().string() << ": the run had " << run.waitScreens.size() << " waits";
            continue;
        }
        CheckGolden(file, run.waitScreens[number - 1], ScreenLineName);
    }
    if (fs::exists(dir / "run.txt")) CheckGolden(dir / "run.txt", run.facts, PlainLineName);
    if (options.standardOutputRedirected) CheckGolden(dir / "stdout.txt", run.output, PlainLineName);
    if (fs::exists(dir / "after")) CheckTree(dir / "after", scratch.path());
}

class WholeRunCase : public ::testing::Test {
public:
    explicit WholeRunCase(fs::path dir) : dir_(std::move(dir)) {}
    void TestBody() override { RunCase(dir_); }

private:
    fs::path dir_;
};

// Every folder under tests/cases is a case; one without a cmd fails rather
// than being passed over.
const bool kRegistered = [] {
    std::vector<fs::path> dirs;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(kCasesDir, ignored))
        if (entry.is_directory()) dirs.push_back(entry.path());
    std::sort(dirs.begin(), dirs.end());
    for (const fs::path& dir : dirs) {
        ::testing::RegisterTest("Case", dir.filename().string().c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                [dir]() -> ::testing::Test* { return new WholeRunCase(dir); });
    }
    return true;
}();

}  // namespace
}  // namespace linechop::testing
