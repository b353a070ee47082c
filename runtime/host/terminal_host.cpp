// Placeholder until the terminal host is built: standard handles as streams.
#include "runtime/host/terminal_host.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "runtime/host/signals.h"

namespace linechop {
namespace {

class StreamTerminalHost final : public TerminalHost {
public:
    void present(const Screen&, const CursorView&, PresentReason) override {}
    KeyStatus readKey(Key& key) override {
        unsigned char byte;
        if (::read(0, &byte, 1) != 1) return KeyStatus::NoKeyboard;
        key = {byte, 0};
        return KeyStatus::Key;
    }
    void discardTypeahead() override {}
    int readStandardInput() override {
        unsigned char byte;
        return ::read(0, &byte, 1) == 1 ? byte : -1;
    }
    void writeStandardOutput(std::string_view bytes) override {
        if (::write(1, bytes.data(), bytes.size()) < 0) return;
    }
    bool standardInputIsConsole() const override { return false; }
    bool standardOutputIsConsole() const override { return false; }
    std::uint32_t tickCount() override {
        auto now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::uint32_t>(std::chrono::duration<double>(now).count() * 1193182.0 / 65536.0);
    }
    void sleepUntilNextTick() override {
        std::uint32_t start = tickCount();
        while (tickCount() == start) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    TimeOfDay timeOfDay() override {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        return {local.tm_hour, local.tm_min, local.tm_sec, 0};
    }
    void beep() override {}
    int pendingSignal() override { return NotedTerminationSignal(); }
    void Finish() override {}
};

}  // namespace

std::unique_ptr<TerminalHost> TerminalHost::Start(std::string&) {
    InstallTerminationHandlers();
    return std::make_unique<StreamTerminalHost>();
}

}  // namespace linechop
