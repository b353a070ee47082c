/*
 * Passes each call straight to the wrapped host and returns its answer unchanged, so a derived
 * class that overrides one call leaves the rest of the run as the inner host would have it.
 */
#include "tools/forwarding_host.h"

namespace linechop {

// An override calls this by its qualified name once its own work is done; without that call the
// frame would not reach the inner host.
void ForwardingHost::present(const Screen& screen, const CursorView& cursor, PresentReason why) {
    inner_.present(screen, cursor, why);
}
KeyStatus ForwardingHost::readKey(Key& key) { return inner_.readKey(key); }
void ForwardingHost::discardTypeahead() { inner_.discardTypeahead(); }
bool ForwardingHost::keyReady() { return inner_.keyReady(); }
void ForwardingHost::setLineEditorReading(bool reading) { inner_.setLineEditorReading(reading); }
int ForwardingHost::readStandardInput() { return inner_.readStandardInput(); }
void ForwardingHost::writeStandardOutput(std::string_view bytes) { inner_.writeStandardOutput(bytes); }
bool ForwardingHost::standardInputIsConsole() const { return inner_.standardInputIsConsole(); }
bool ForwardingHost::standardOutputIsConsole() const { return inner_.standardOutputIsConsole(); }
std::uint32_t ForwardingHost::tickCount() { return inner_.tickCount(); }
void ForwardingHost::sleepUntilNextTick() { inner_.sleepUntilNextTick(); }
TimeOfDay ForwardingHost::timeOfDay() { return inner_.timeOfDay(); }
void ForwardingHost::beep() { inner_.beep(); }
int ForwardingHost::pendingSignal() { return inner_.pendingSignal(); }

}  // namespace linechop
