// Key records into PC keys, and the console input's mode.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "host/windows_console_input.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include "host/windows_console_restore.h"
#include "host/windows_control_events.h"
#include "host/windows_key_records.h"

namespace linechop {
namespace {

namespace ck = console_keys;

// The mapping's own copies of the console's constants are the system's.
static_assert(ck::RightAlt == RIGHT_ALT_PRESSED && ck::LeftAlt == LEFT_ALT_PRESSED &&
              ck::RightCtrl == RIGHT_CTRL_PRESSED && ck::LeftCtrl == LEFT_CTRL_PRESSED && ck::Shift == SHIFT_PRESSED &&
              ck::Enhanced == ENHANCED_KEY);
static_assert(ck::Cancel == VK_CANCEL && ck::Back == VK_BACK && ck::Tab == VK_TAB && ck::Clear == VK_CLEAR &&
              ck::Return == VK_RETURN && ck::ShiftKey == VK_SHIFT && ck::Control == VK_CONTROL && ck::Menu == VK_MENU &&
              ck::Pause == VK_PAUSE && ck::Capital == VK_CAPITAL && ck::Escape == VK_ESCAPE && ck::Space == VK_SPACE &&
              ck::Prior == VK_PRIOR && ck::Next == VK_NEXT && ck::End == VK_END && ck::Home == VK_HOME &&
              ck::Left == VK_LEFT && ck::Up == VK_UP && ck::Right == VK_RIGHT && ck::Down == VK_DOWN &&
              ck::Insert == VK_INSERT && ck::Delete == VK_DELETE && ck::LeftWindows == VK_LWIN &&
              ck::RightWindows == VK_RWIN && ck::Apps == VK_APPS && ck::Numpad0 == VK_NUMPAD0 && ck::F1 == VK_F1 &&
              ck::F12 == VK_F12 && ck::F24 == VK_F24 && ck::NumLock == VK_NUMLOCK && ck::Scroll == VK_SCROLL &&
              ck::LeftShift == VK_LSHIFT && ck::RightMenu == VK_RMENU && ck::OemPlus == VK_OEM_PLUS &&
              ck::OemMinus == VK_OEM_MINUS);

constexpr std::size_t kRecordsAtOnce = 64;

bool IsBreakKey(const Key& key) { return (key.code == 3) || (key.code == 0 && key.scan == scan::Break); }

}  // namespace

bool ConsoleKeys::Begin(void* input) {
    DWORD mode = 0;
    if (input == nullptr || !::GetConsoleMode(static_cast<HANDLE>(input), &mode)) return false;
    input_ = input;
    foundMode_ = mode;
    FoundConsole& found = ConsoleAsFound();
    found.input = input;
    found.inputMode = mode;
    begun_ = true;
    SetMode();
    return true;
}

void ConsoleKeys::End() {
    if (!begun_) return;
    begun_ = false;
    ::FlushConsoleInputBuffer(static_cast<HANDLE>(input_));
    keys_.clear();
    control_.clear();
    DiscardControlKeys();
    FoundConsole& found = ConsoleAsFound();
    if (found.input == input_) found.input = nullptr;
    ::SetConsoleMode(static_cast<HANDLE>(input_), foundMode_);
}

// Key and window-size records only (no line input, no echo, no mouse); the
// user's quick-edit and insert settings as found.  Processed input (Ctrl-C
// to the handler) except while the line editor reads.
void ConsoleKeys::SetMode() {
    DWORD mode =
        ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS | (foundMode_ & (ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE));
    if (!lineEditorReading_) mode |= ENABLE_PROCESSED_INPUT;
    ::SetConsoleMode(static_cast<HANDLE>(input_), mode);
}

void ConsoleKeys::Take(const Key& key) {
    // Outside the line editor Ctrl-C and Ctrl-Break end the run the moment
    // they come.
    if (!lineEditorReading_ && IsBreakKey(key)) {
        NoteControlSignal(kInterruptSignal);
        return;
    }
    keys_.push_back(key);
}

void ConsoleKeys::TakeControlKeys() {
    Key queued;
    std::uint32_t before = 0;
    while (TakeControlKey(queued, before)) control_.push_back({queued, before});
    while (!control_.empty() && control_.front().recordsBefore == 0) {
        Take(control_.front().key);
        control_.pop_front();
    }
}

void ConsoleKeys::ReadWaiting() {
    HANDLE in = static_cast<HANDLE>(input_);
    TakeControlKeys();
    std::array<INPUT_RECORD, kRecordsAtOnce> records{};
    for (;;) {
        DWORD waiting = 0, got = 0;
        if (!::GetNumberOfConsoleInputEvents(in, &waiting) || waiting == 0) break;
        // No further than the records before the next queued key.
        DWORD most = static_cast<DWORD>(records.size());
        if (!control_.empty()) most = std::min<DWORD>(most, control_.front().recordsBefore);
        if (!::ReadConsoleInputW(in, records.data(), most, &got) || got == 0) break;
        for (ControlKey& queued : control_) queued.recordsBefore -= std::min<std::uint32_t>(queued.recordsBefore, got);
        for (DWORD i = 0; i < got; ++i) {
            const INPUT_RECORD& r = records[i];
            if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) resized_ = true;
            if (r.EventType != KEY_EVENT) continue;
            const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
            const ConsoleKeyRecord record{k.bKeyDown != FALSE, k.wVirtualKeyCode, k.wVirtualScanCode,
                                          static_cast<char16_t>(k.uChar.UnicodeChar), k.dwControlKeyState};
            const std::optional<Key> key = PcKeyOfRecord(record);
            if (!key) continue;
            // A key held down comes once with a count of its repeats.
            for (WORD n = 0; n < std::max<WORD>(k.wRepeatCount, 1); ++n) Take(*key);
        }
        TakeControlKeys();
    }
    // The records before a queued key may have gone unread (flushed, or
    // read elsewhere): it comes now.
    for (const ControlKey& queued : control_) Take(queued.key);
    control_.clear();
}

KeyWait ConsoleKeys::Next(Key& key, int timeoutMs) {
    ReadWaiting();
    if (resized_) {
        resized_ = false;
        return KeyWait::Resized;
    }
    if (!keys_.empty()) {
        key = keys_.front();
        keys_.pop_front();
        return KeyWait::Key;
    }
    if (NotedTerminationSignal() != 0) return KeyWait::Woken;
    const HANDLE waits[2] = {static_cast<HANDLE>(input_), static_cast<HANDLE>(ControlWakeEvent())};
    const DWORD result = ::WaitForMultipleObjects(waits[1] != nullptr ? 2 : 1, waits, FALSE,
                                                  timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    if (result == WAIT_TIMEOUT) return KeyWait::TimedOut;
    if (result == WAIT_OBJECT_0 + 1) return KeyWait::Woken;
    // Records came (not all of them keys): the caller asks again.
    return KeyWait::Woken;
}

bool ConsoleKeys::Ready() {
    ReadWaiting();
    return !keys_.empty();
}

void ConsoleKeys::Discard() {
    ReadWaiting();
    keys_.clear();
    control_.clear();
    DiscardControlKeys();
}

void ConsoleKeys::SetLineEditorReading(bool reading) {
    if (reading == lineEditorReading_) return;
    ReadWaiting();
    lineEditorReading_ = reading;
    SetControlEventsAreKeys(reading, input_);
    SetMode();
    if (reading) return;
    // Break keys typed for the line editor and not taken act now.
    Key queued;
    std::uint32_t before = 0;
    while (TakeControlKey(queued, before)) Take(queued);
    const auto breaks = std::find_if(keys_.begin(), keys_.end(), IsBreakKey);
    if (breaks != keys_.end()) {
        keys_.erase(std::remove_if(keys_.begin(), keys_.end(), IsBreakKey), keys_.end());
        NoteControlSignal(kInterruptSignal);
    }
}

}  // namespace linechop
