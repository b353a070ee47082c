// The Windows console host's keyboard: key records from the console's
// input buffer (ReadConsoleInputW) as PC keys, and the keys the control
// handler queues.  Keys typed while the program waits or works stay in the
// console's buffer until they are read, so nothing typed ahead is lost.
//
// Ctrl-C: outside the line editor the console hands it to the control
// handler (processed input), which ends the run as SIGINT does; while the
// line editor reads, processed input is off and Ctrl-C comes as a key
// record (or, on consoles that hand it to the handler all the same, as a
// key the handler queues).  A Ctrl-C or Ctrl-Break left unread when the
// line editor stops acts then, as the terminal host's job-control keys do.
#pragma once

#include <cstdint>
#include <deque>

#include "host/host.h"

namespace linechop {

enum class KeyWait : std::uint8_t {
    Key,       // a key was taken
    TimedOut,  // the time given went by
    Woken,     // a control event: the caller looks at why, then waits again
    Resized,   // the console's buffer changed size: the caller redraws
};

class ConsoleKeys {
public:
    ConsoleKeys() = default;
    ~ConsoleKeys() { End(); }
    ConsoleKeys(const ConsoleKeys&) = delete;
    ConsoleKeys& operator=(const ConsoleKeys&) = delete;

    // Takes the console's input buffer (a HANDLE); false when it is none.
    bool Begin(void* input);
    // Its mode back as found; keys typed and not taken are dropped.
    void End();

    // The next key, waiting at most timeoutMs (-1: as long as it takes).
    KeyWait Next(Key& key, int timeoutMs);
    bool Ready();
    void Discard();
    void SetLineEditorReading(bool reading);

private:
    void SetMode();
    // Every record the console holds, without waiting, into keys_.
    void ReadWaiting();
    void Take(const Key& key);
    // The keys the handler queued, into control_; those with no record left
    // before them into keys_.
    void TakeControlKeys();

    void* input_ = nullptr;
    bool begun_ = false;
    std::uint32_t foundMode_ = 0;
    bool lineEditorReading_ = false;
    bool resized_ = false;
    std::deque<Key> keys_;
    // Keys the control handler queued, each after the records the console
    // held when it came (Wine hands Ctrl-C to the handler even while the
    // line editor reads, past keys typed before it): how many of those are
    // still to be read.  In the order they came.
    struct ControlKey {
        Key key;
        std::uint32_t recordsBefore;
    };
    std::deque<ControlKey> control_;
};

}  // namespace linechop
