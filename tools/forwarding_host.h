// A host that hands every call on to another one: the base of the hosts that
// watch a run or change one answer of it (linechop-sim's picture of a
// progress frame, the tests' checks of every frame, a signal at the N-th
// look), each overriding only the calls it is about.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/host.h"
#include "host/screen.h"

namespace linechop {

class ForwardingHost : public Host {
public:
    explicit ForwardingHost(Host& inner) : inner_(inner) {}

    void present(const Screen& screen, const CursorView& cursor, PresentReason why) override;
    KeyStatus readKey(Key& key) override;
    void discardTypeahead() override;
    bool keyReady() override;
    void setLineEditorReading(bool reading) override;
    int readStandardInput() override;
    void writeStandardOutput(std::string_view bytes) override;
    void writeStandardError(std::string_view bytes) override { inner_.writeStandardError(bytes); }
    bool standardInputIsConsole() const override;
    bool standardOutputIsConsole() const override;
    std::string_view typedCommandLine() const override { return inner_.typedCommandLine(); }
    std::uint32_t tickCount() override;
    void sleepUntilNextTick() override;
    TimeOfDay timeOfDay() override;
    void beep() override;
    int pendingSignal() override;

protected:
    Host& inner() { return inner_; }

private:
    Host& inner_;
};

}  // namespace linechop
