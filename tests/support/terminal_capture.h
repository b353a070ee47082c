// A terminal's screen as the screen dump prints it.  `tmux capture-pane -p -e
// -N` gives one line per row: the cells' characters (UTF-8) with the changes of
// graphic rendition (SGR) between them, carried on from one row to the next.
// Turned into the form of DumpScreen(screen, true): the rows' text without
// trailing blanks, then a row of 80 attribute bytes in hex for every row.
#pragma once

#include <string>

namespace linechop::testing {

// A cell whose rendition has no PC attribute (the terminal's default colours,
// a bright background, bold, underline, reverse, a 256-colour or RGB colour)
// shows "--" in place of its attribute byte, and so never matches a screen.
std::string CaptureToScreenDump(const std::string& capture);

}  // namespace linechop::testing
