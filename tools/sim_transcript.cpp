/*
 * Joins the dumps of the screens kept in the host with the machine's closing state; with no waits
 * kept, the text starts at the final marker.
 */
#include "tools/sim_transcript.h"

#include "tools/screen_dump.h"

namespace linechop {

std::string SimTranscript(const SimHost& host, const Machine& machine, int status, bool withAttributes) {
    std::string out;
    for (std::size_t k = 0; k < host.waits().size(); ++k) {
        // Numbered from 1: index 0 prints as wait 1.
        out += "--- wait " + std::to_string(k + 1) + "\n";
        out += DumpScreen(host.waits()[k].screen, withAttributes);
    }
    out += "--- final\n";
    out += DumpScreen(machine.screen, withAttributes);
    // Unlike the wait numbers, row and column print as stored, without adding 1.
    out += "cursor " + std::to_string(machine.console.row) + " " + std::to_string(machine.console.column) + "\n";
    out += "exit " + std::to_string(status) + "\n";
    return out;
}

}  // namespace linechop
