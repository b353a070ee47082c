// The text console: a logical cursor, the current colours, a text window of
// rows 1 to 24 that scrolls, row 25 outside it, and the rules for writing text.
// With standard output redirected the printed text goes out as a byte stream.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/call_site.h"
#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

// The text window's rows, and row 25 below it, which carries the function-key
// line while that is shown.
inline constexpr int kTextWindowTop = 1;
inline constexpr int kTextWindowBottom = 24;
inline constexpr int kFunctionKeyRow = 25;

void ClearScreen(Machine& m, CallSite at = CallSite::current());
// Each argument may be omitted (std::nullopt) and keeps its value.
void SetCursor(Machine& m, std::optional<int> row, std::optional<int> column, std::optional<int> visible = std::nullopt,
               CallSite at = CallSite::current());
void SetColors(Machine& m, std::optional<int> foreground, std::optional<int> background = std::nullopt,
               std::optional<int> border = std::nullopt, CallSite at = CallSite::current());
void PrintText(Machine& m, const Text& text, bool endLine, CallSite at = CallSite::current());
void PrintNumber(Machine& m, std::int16_t value, bool endLine, CallSite at = CallSite::current());

// Writing characters without the fit check (the line editor's prompt and echo).
void WriteCharacters(Machine& m, const Text& text);
// Ending a line: column 1 of the next row, scrolling rows 1 to 24 at the bottom.
void EndLine(Machine& m);
// Scroll rows 1 to 24 up by one, blanking row 24 in the current attribute.
void ScrollTextWindow(Machine& m);

// Writing a report "through the system's standard output": plain characters at
// the console's cursor (or to the redirected stream), carriage return and line
// feed acting as the system's teletype does, on all 25 rows.
void WriteSystemOutput(Machine& m, const Text& text);
// With the screen going to a stream: a line end when the stream stands
// inside a line, so that whatever follows the run starts a line of its own.
void EndStreamLine(Machine& m);

// The cursor as the host should show it now.
CursorView CurrentCursor(const Machine& m);
// Offer the screen to the host (see PresentReason).
void Present(Machine& m, PresentReason why);

// The attribute the console composes: blink for 16..31, background AND 7.
std::uint8_t ConsoleAttribute(int foreground, int background);

// Row 25 while the function-key line is shown (this program defines no labels).
void DrawFunctionKeyLine(Machine& m);
// The function-key line hidden: row 25 blank in the console's attribute.
void HideFunctionKeyLine(Machine& m);

// Every cell of the row a blank in the attribute.
void BlankRow(Machine& m, int row, std::uint8_t attribute);

}  // namespace linechop
