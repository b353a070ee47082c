// A host with no keyboard, no clock, a console on both standard handles and
// nowhere for standard output to go: the base of the tests' hosts that look
// at one thing (the frames shown, keys in bursts) and override only that.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/host.h"

namespace linechop::testing {

class StubHost : public Host {
public:
    void present(const Screen&, const CursorView&, PresentReason) override {}
    KeyStatus readKey(Key&) override { return KeyStatus::NoKeyboard; }
    void discardTypeahead() override {}
    int readStandardInput() override { return -1; }
    void writeStandardOutput(std::string_view) override {}
    bool standardInputIsConsole() const override { return true; }
    bool standardOutputIsConsole() const override { return true; }
    std::uint32_t tickCount() override { return 0; }
    void sleepUntilNextTick() override {}
    TimeOfDay timeOfDay() override { return {}; }
    void beep() override {}
    int pendingSignal() override { return 0; }
};

}  // namespace linechop::testing
