// linechop-sim: one whole run on the simulated host, in the current directory;
// prints the final screen (and, with --waits, the screen at every wait; with
// --facts, what the screens do not show: the kind of every wait and the
// cursor there, and the keys typed ahead that the run never read).  The
// picture that --svg writes is the final screen, or the screen at one wait
// (--svg-wait N) or at one frame of the progress line (--svg-progress N).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "driver/run_sequence.h"
#include "host/cp437.h"
#include "host/file_calls.h"
#include "host/noted_signal.h"
#include "host/sim_host.h"
#include "host/stream_files.h"
#include "host/system_host.h"
#include "runtime/console.h"
#include "runtime/machine.h"
#include "runtime/text_files.h"
#include "tools/forwarding_host.h"
#include "tools/screen_svg.h"
#include "tools/sim_transcript.h"

namespace {

// Options are gathered into a SimOptions and a few local switches, and everything that is not an
// option becomes one joined command line. The run talks to a ProgressSnapshot, which copies one
// progress frame if asked to and passes each present() on to the SimHost behind it. Once
// RunLinechop returns, the output is put together from three places: the machine holds the final
// screen, the SimHost the recorded waits and unread keys, and the ProgressSnapshot its frame. What
// is to be recorded must therefore be settled before the hosts are built.
constexpr const char* kUsage =
    "usage: linechop-sim [--keys KEYS] [--stdin FILE] [--stdout FILE] [--time HH:MM:SS.hh]\n"
    "                    [--attrs] [--waits] [--facts] [--svg FILE [--svg-wait N | --svg-progress N]]\n"
    "                    [--] [TAIL...]\n"
    "       linechop-sim --help\n";

// Printed straight after kUsage, hence the empty first line. The defaults named here are plain
// text, so a change to one of them has to be made here as well.
constexpr const char* kHelp =
    "\n"
    "Runs linechop once on a simulated screen, keyboard and clock in the current\n"
    "directory, without the waits, and prints the final screen, the cursor and\n"
    "the exit status; it exits with the run's status.\n"
    "\n"
    "  --keys KEYS          keys typed ahead: characters, and names such as <Enter>\n"
    "                       <Esc> <Left> <C-a> <A-x> <F1> <Break>; << is \"<\"\n"
    "  --stdin FILE         standard input read from FILE\n"
    "  --stdout FILE        standard output redirected to FILE\n"
    "  --time HH:MM:SS.hh   the clock at the start (default 12:00:00.00)\n"
    "  --attrs              the attribute bytes of the screen too\n"
    "  --waits              the screen at every wait too\n"
    "  --facts              after the screens, each wait's kind (key or clock) and\n"
    "                       cursor, and the count of the keys typed ahead left unread\n"
    "  --svg FILE           a picture of the final screen\n"
    "  --svg-wait N         the picture of the screen at wait N (1: the splash)\n"
    "  --svg-progress N     the picture at frame N of the progress line (the splash\n"
    "                       draws frame 1)\n"
    "  --help               this text\n"
    "  --                   ends the options: the rest is the command tail\n"
    "\n"
    "Environment:\n"
    "  LINECHOP_WRITERS     0: everything written synchronously by the program's own\n"
    "                       thread; N: at most N writer threads (default: one with\n"
    "                       two processors, two with three; with more, three, and\n"
    "                       two for pieces under 64 KiB on a disk); never more\n"
    "                       than fit the run's limits\n"
    "  LINECHOP_INPUT       read: a regular input read with read(); map: through a\n"
    "                       mapping of its file (default: mapped where the system\n"
    "                       maps files, but on a file system kept in memory)\n"
    "  LINECHOP_THREADS_FROM  the size in bytes of the input, and of its first piece,\n"
    "                       from which writer threads are used (default: inputs of\n"
    "                       4 MiB and first pieces of 16 KiB; smaller ones are\n"
    "                       written synchronously)\n"
    "  LINECHOP_BLOCK_SIZE  the block size of the files in bytes, for tests (default\n"
    "                       256 KiB)\n";

bool ParseTime(const std::string& text, linechop::TimeOfDay& time) {
    int h = 0, m = 0, s = 0, hs = 0;
    char tail = 0;
    // The extra %c catches text after the hundredths: "12:00:00.00x" fills five fields and is
    // refused. Three fields are enough, so "12:00:00" passes and hs keeps its 0.
    int fields = std::sscanf(text.c_str(), "%d:%d:%d.%d%c", &h, &m, &s, &hs, &tail);
    if (fields < 3 || fields > 4) return false;
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || hs < 0 || hs > 99) return false;
    // Written only after every range check, so a refused text leaves the caller's time as it was.
    time = {h, m, s, hs};
    return true;
}

// Takes the null that the value lambda in main returns for a missing argument, so callers need no
// check of their own. Zero is refused, which leaves 0 free to mean "not asked for" in main.
bool ParseCount(const char* text, int& count) {
    if (text == nullptr) return false;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // end == text means no digits at all; a character left at end refuses "7x". A number too large
    // for long comes back as the largest long and fails the upper limit, which also keeps the cast
    // to int within range.
    if (end == text || *end != '\0' || value < 1 || value > 1000000) return false;
    count = static_cast<int>(value);
    return true;
}

// The simulated host, keeping the screen of its N-th progress frame.
class ProgressSnapshot final : public linechop::ForwardingHost {
public:
    // A wanted of 0 never matches, because the count is already 1 when it is first compared; the
    // object then only forwards.
    ProgressSnapshot(linechop::SimHost& inner, int wanted) : ForwardingHost(inner), wanted_(wanted) {}

    void present(const linechop::Screen& screen, const linechop::CursorView& cursor,
                 linechop::PresentReason why) override {
        // The order of the two tests matters: the count goes up only for progress frames. It
        // equals wanted_ just once, so later frames do not replace the picture. With wanted_ 3,
        // the third progress frame is kept and the fourth only counted.
        if (why == linechop::PresentReason::Progress && ++frames_ == wanted_) {
            // A copy, since the run goes on drawing after this call and the picture is made only
            // when it has ended.
            screen_ = screen;
            cursor_ = cursor;
        }
        // Passed on whether or not the frame was kept, so the simulated host sees the same calls
        // as without this class.
        ForwardingHost::present(screen, cursor, why);
    }

    // True from the start when wanted_ is 0, so it tells something only when a frame was asked
    // for; main tests svgProgress first.
    bool taken() const { return frames_ >= wanted_; }
    int frames() const { return frames_; }
    const linechop::Screen& screen() const { return screen_; }
    const linechop::CursorView& cursor() const { return cursor_; }

private:
    int wanted_;
    int frames_ = 0;
    linechop::Screen screen_;
    linechop::CursorView cursor_;
};

// What the screens do not show: "wait N key|clock cursor ROW COLUMN" for
// every wait, then "keys left N".
std::string Facts(const linechop::SimHost& host) {
    std::string out = "--- facts\n";
    for (std::size_t k = 0; k < host.waits().size(); ++k) {
        const linechop::SimWait& wait = host.waits()[k];
        // Numbered from 1, so that N here is the N of --svg-wait. Any reason other than KeyWait is
        // reported as clock.
        out += "wait " + std::to_string(k + 1) + (wait.why == linechop::PresentReason::KeyWait ? " key" : " clock") +
               " cursor " + std::to_string(wait.cursor.row) + " " + std::to_string(wait.cursor.column) + "\n";
    }
    out += "keys left " + std::to_string(host.keysLeft()) + "\n";
    return out;
}

// Returns the exit status so that main can leave with "return Fail(...)". The message goes to
// standard error, apart from the transcript.
int Fail(const std::string& message) {
    std::fprintf(stderr, "linechop-sim: %s\n%s", message.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    linechop::ReserveStandardHandles();
    const std::vector<std::string> arguments = linechop::ProgramArguments(argc, argv);
    const std::size_t count = arguments.size();
    linechop::SimOptions options;
    bool attrs = false;
    bool printWaits = false;
    bool printFacts = false;
    std::string svgPath;
    // 0 stands for an option not given; ParseCount never stores it.
    int svgWait = 0, svgProgress = 0;
    std::vector<std::string> tail;
    int openError = 0;
    // Starts at 0: the list is taken to hold no program name.
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& arg = arguments[i];
        // Moves i on to the value, so the loop does not read it again as an option. The value is
        // taken as it stands: in "--keys --attrs" the second word is the key script. The pointer
        // stays good because the list is constant and lives as long as main.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= count) return nullptr;
            (void)name;
            return arguments[++i].c_str();
        };
        if (arg == "--") {
            // The + 1 leaves out the "--" itself; words after it may start with dashes.
            tail.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
            break;
        } else if (arg == "--keys") {
            const char* keys = value("--keys");
            if (!keys) return Fail("--keys needs a value");
            std::string error;
            if (!linechop::ParseKeyScript(keys, options.keys, error)) return Fail(error);
        } else if (arg == "--stdin") {
            const char* path = value("--stdin");
            if (!path) return Fail("--stdin needs a file");
            options.standardInputFd = linechop::OpenStreamForReading(path, openError);
            if (options.standardInputFd < 0)
                return Fail(std::string("cannot open ") + path + ": " + std::strerror(openError));
        } else if (arg == "--stdout") {
            const char* path = value("--stdout");
            if (!path) return Fail("--stdout needs a file");
            options.standardOutputRedirected = true;
            options.standardOutputFd = linechop::OpenStreamForWriting(path, openError);
            if (options.standardOutputFd < 0)
                return Fail(std::string("cannot open ") + path + ": " + std::strerror(openError));
        } else if (arg == "--time") {
            const char* text = value("--time");
            if (!text || !ParseTime(text, options.startTime)) return Fail("--time takes HH:MM:SS.hh");
        } else if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            // Output is buffered, so a failed write may show only at the flush; that ends with 2
            // instead of 0.
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
        } else if (arg == "--attrs") {
            attrs = true;
        } else if (arg == "--waits") {
            printWaits = true;
        } else if (arg == "--facts") {
            printFacts = true;
        } else if (arg == "--svg-wait") {
            if (!ParseCount(value("--svg-wait"), svgWait)) return Fail("--svg-wait takes a wait number from 1");
        } else if (arg == "--svg-progress") {
            if (!ParseCount(value("--svg-progress"), svgProgress))
                return Fail("--svg-progress takes a frame number from 1");
        } else if (arg == "--svg") {
            const char* path = value("--svg");
            if (!path) return Fail("--svg needs a file");
            svgPath = path;
        } else if (arg.rfind("--", 0) == 0) {
            // Reached only after the known names have been tried. The test is for two dashes at
            // the very start, so a word such as "-x" is not refused but begins the tail.
            return Fail("unknown option " + arg);
        } else {
            // The first plain word ends the options and belongs to the tail itself. In "--attrs a
            // --waits" the tail is "a --waits", and no waits are printed.
            tail.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
            break;
        }
    }
    // Checked after the loop because the options may come in any order.
    if ((svgWait || svgProgress) && svgPath.empty()) return Fail("--svg-wait and --svg-progress go with --svg");
    if (svgWait && svgProgress) return Fail("--svg-wait and --svg-progress do not go together");
    std::string joined;
    for (std::size_t k = 0; k < tail.size(); ++k) {
        // One space between words and none in front: "a" and "b" give "a b", and no words give an
        // empty line.
        if (k) joined += ' ';
        joined += tail[k];
    }

    options.watchSignals = true;
    options.typedCommandLine = joined;
    options.standardErrorFd = 2;
    // Has to be set before the host is built from these options. All three uses read the same
    // list: the transcript, the facts and the picture of one wait.
    options.recordWaits = printWaits || printFacts || svgWait > 0;
    linechop::InstallTerminationHandlers();
    linechop::SimHost host(options);
    // Wrapped around the host in every run, with or without --svg-progress, so there is one path
    // to the machine.
    ProgressSnapshot watched(host, svgProgress);
    auto machine = std::make_unique<linechop::Machine>(watched, linechop::Utf8ToCp437(joined));
    // A knob for tests whose expectations count blocks.
    if (const char* block = std::getenv("LINECHOP_BLOCK_SIZE"); block && *block)
        linechop::SetFileBlockSize(*machine, static_cast<std::size_t>(std::strtoul(block, nullptr, 10)));
    // And one for the threads that write the pieces (0: none, everything written synchronously).
    linechop::PieceWriterOptions pieces = linechop::PieceWriterOptionsFromEnvironment();
    // One number sets both limits, for the whole input and for its first piece. An empty variable
    // counts as unset.
    if (const char* from = std::getenv("LINECHOP_THREADS_FROM"); from && *from)
        pieces.leastInputForThreads = pieces.leastPieceForThreads = std::strtoull(from, nullptr, 10);
    int status = linechop::RunLinechop(*machine, pieces);

    // Waits kept only for --svg-wait are not printed: the transcript is then
    // made with a host that kept none.
    const linechop::SimHost noWaits{linechop::SimOptions{}};
    std::string out = linechop::SimTranscript(printWaits ? host : noWaits, *machine, status, attrs);
    // Given the real host even when the transcript got the one without waits, so --facts alone
    // lists the waits without printing their screens.
    if (printFacts) out += Facts(host);
    // Through the host's stream: a console takes characters, a file or a pipe the UTF-8 bytes.
    linechop::WriteToStream(1, out);

    // The transcript is already written here, so asking for a wait or frame that never came still
    // leaves the text of the run.
    if (!svgPath.empty()) {
        std::string picture;
        if (svgWait > 0) {
            // svgWait is at least 1 here, so the cast keeps its value. With three waits, 3 reads
            // index 2 and 4 is refused before the list is indexed.
            if (static_cast<std::size_t>(svgWait) > host.waits().size()) {
                std::fprintf(stderr, "linechop-sim: the run had %zu waits, not %d\n", host.waits().size(), svgWait);
                return 2;
            }
            const linechop::SimWait& wait = host.waits()[static_cast<std::size_t>(svgWait - 1)];
            picture = linechop::ScreenSvg(wait.screen, wait.cursor);
        } else if (svgProgress > 0) {
            if (!watched.taken()) {
                std::fprintf(stderr, "linechop-sim: the run had %d progress frames, not %d\n", watched.frames(),
                             svgProgress);
                return 2;
            }
            picture = linechop::ScreenSvg(watched.screen(), watched.cursor());
        } else {
            // With no wait or frame chosen, the machine's own screen is drawn as the run left it.
            picture = linechop::ScreenSvg(machine->screen, linechop::CurrentCursor(*machine));
        }
        // Binary, so that line ends are written as they are on every platform.
        std::ofstream svg(svgPath, std::ios::binary);
        svg << picture;
        // A stream that failed to open stays failed and ignores the write, so this one test covers
        // the open too.
        if (!svg) {
            std::fprintf(stderr, "linechop-sim: cannot write %s\n", svgPath.c_str());
        }
    }
    return status;
}
