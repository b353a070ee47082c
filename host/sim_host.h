// The simulated host: an in-memory screen, keys typed ahead, a virtual clock
// that jumps instead of waiting, standard handles that are the console unless
// redirected to memory or to a descriptor.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

namespace linechop {

struct SimOptions {
    std::vector<Key> keys;                     // typed ahead; a Break key is {0, 0}
    std::optional<std::string> standardInput;  // redirected standard input held in memory
    int standardInputFd = -1;                  // or read from this descriptor
    bool standardOutputRedirected = false;     // stream mode
    int standardOutputFd = -1;                 // where the stream goes (-1: kept in memory)
    int standardErrorFd = -1;                  // where standard error goes (-1: kept in memory)
    TimeOfDay startTime{12, 0, 0, 0};
    bool recordWaits = false;      // keep the screen at every wait
    bool watchSignals = false;     // honour the process's noted signals
    std::string typedCommandLine;  // the arguments as typed (empty: none kept)
};

struct SimWait {
    PresentReason why;
    Screen screen;
    CursorView cursor;
};

class SimHost final : public Host {
public:
    explicit SimHost(SimOptions options);

    void present(const Screen& screen, const CursorView& cursor, PresentReason why) override;
    KeyStatus readKey(Key& key) override;
    void discardTypeahead() override;
    int readStandardInput() override;
    void writeStandardOutput(std::string_view bytes) override;
    void writeStandardError(std::string_view bytes) override;
    bool standardInputIsConsole() const override;
    bool standardOutputIsConsole() const override;
    std::string_view typedCommandLine() const override { return options_.typedCommandLine; }
    std::uint32_t tickCount() override;
    void sleepUntilNextTick() override;
    TimeOfDay timeOfDay() override;
    void beep() override;
    int pendingSignal() override;

    const std::vector<SimWait>& waits() const { return waits_; }
    const std::string& capturedOutput() const { return captured_; }
    const std::string& capturedErrors() const { return capturedErrors_; }
    int beeps() const { return beeps_; }
    std::uint32_t ticksElapsed() const { return ticks_ - startTicks_; }
    std::size_t keysLeft() const { return keys_.size(); }

private:
    SimOptions options_;
    std::deque<Key> keys_;
    std::size_t inputPos_ = 0;
    std::string captured_;
    std::string capturedErrors_;
    std::vector<SimWait> waits_;
    std::uint32_t startTicks_ = 0;
    std::uint32_t ticks_ = 0;
    int beeps_ = 0;
};

// The keys of a linechop-sim --keys text: a character stands for itself,
// <Enter>, <Left>, <C-a>, <A-x>, <F1>, <Break> ... name keys, "<<" is "<".
// Returns false (and says why in error) for an unknown name.
bool ParseKeyScript(std::string_view script, std::vector<Key>& keys, std::string& error);

}  // namespace linechop
