// The terminal host's keys on a pseudo-terminal: bytes typed while nobody
// takes keys decode by the time they came, and the job-control keys act the
// moment they come unless the line editor reads the keyboard.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string_view>
#include <thread>

#include "host/signals.h"
#include "host/terminal_input.h"
#include "terminal/tmux_pane.h"

namespace linechop {
namespace {

using namespace std::chrono_literals;

struct PseudoTerminal {
    PseudoTerminal() {
        termios raw{};
        cfmakeraw(&raw);
        EXPECT_EQ(::openpty(&master, &slave, nullptr, &raw, nullptr), 0);
    }
    ~PseudoTerminal() {
        ::close(master);
        ::close(slave);
    }
    void Type(std::string_view bytes) const {
        EXPECT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int master = -1, slave = -1;
};

// A wait ends for a signal or a wake-up as well; the host then waits again.
Key NextKey(KeyInput& keys) {
    Key key;
    InputWait got = InputWait::Interrupted;
    for (int round = 0; round < 100 && got == InputWait::Interrupted; ++round) got = keys.Next(key);
    EXPECT_EQ(got, InputWait::Done);
    return key;
}

TEST(TerminalKeys, TypeaheadDecodesByTheTimeTheBytesCame) {
    PseudoTerminal pty;
    StreamInput none(-1);
    KeyInput keys(none);
    keys.Begin(pty.slave);
    // Esc alone, then a letter well after it; Alt-d as one burst.  Nobody
    // takes keys meanwhile, so all of it waits together.
    pty.Type("\x1b");
    std::this_thread::sleep_for(150ms);
    pty.Type("c");
    pty.Type("\033d");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(NextKey(keys), (Key{27, 0x01}));
    EXPECT_EQ(NextKey(keys), (Key{'c', 0}));
    EXPECT_EQ(NextKey(keys), (Key{0, AltLetterScan('d')}));
    EXPECT_FALSE(keys.Ready());

    pty.Type("xy");
    ASSERT_TRUE(testing::WaitUntil([&] { return keys.Ready(); }, 5s));
    keys.Discard();
    EXPECT_FALSE(keys.Ready());
}

TEST(TerminalKeys, JobControlKeysSignalUnlessTheLineEditorReads) {
    InstallTerminationHandlers();
    ForgetTerminationSignal();
    PseudoTerminal pty;
    StreamInput none(-1);
    KeyInput keys(none);
    keys.Begin(pty.slave);

    // The editor's keys while it reads.
    keys.SetLineEditorReading(true);
    pty.Type("\003a");
    EXPECT_EQ(NextKey(keys), (Key{3, 0}));
    EXPECT_EQ(NextKey(keys), (Key{'a', 0}));
    // Left unread when it stops: they act then, the other keys stay.
    pty.Type("b\x1c");
    ASSERT_TRUE(testing::WaitUntil([&] { return keys.Ready(); }, 5s));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(NotedTerminationSignal(), 0);
    keys.SetLineEditorReading(false);
    EXPECT_EQ(NotedTerminationSignal(), SIGQUIT);
    EXPECT_EQ(NextKey(keys), (Key{'b', 0}));
    EXPECT_FALSE(keys.Ready());

    // Anywhere else, the moment they come, with no key taken.
    ForgetTerminationSignal();
    pty.Type("\x03");
    EXPECT_TRUE(testing::WaitUntil([] { return NotedTerminationSignal() == SIGINT; }, 5s));
    EXPECT_FALSE(keys.Ready());

    keys.End();
    ForgetTerminationSignal();
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) ::signal(signalNumber, SIG_DFL);
}

}  // namespace
}  // namespace linechop
