// Placeholder until the notices are built: they only end the run.
#include "dialogs/notices.h"

#include "runtime/run_end.h"

namespace linechop {

void ShowUsage(Machine& m) { EndProgram(m, kExitNotice); }
void ReportMissingInput(Machine& m, const Text&) { EndProgram(m, kExitNotice); }

}  // namespace linechop
