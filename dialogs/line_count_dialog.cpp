// Placeholder until the line-count prompt and the file-limit notice are built.
#include "dialogs/line_count_dialog.h"

#include "runtime/run_end.h"

namespace linechop {

void AskLineCount(Machine& m, const std::int16_t&, std::int16_t&) { EndProgram(m); }
void ShowFileLimit(Machine& m) { EndProgram(m, kExitNotice); }

}  // namespace linechop
