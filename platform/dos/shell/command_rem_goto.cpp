// REM and GOTO label.
#include "platform/dos/shell/command_parser.h"
#include "platform/dos/shell/internal_commands.h"

namespace velkorin::dos {

int RunRem(Shell&, CommandCall&) { return 0; }

int RunGoto(Shell&, CommandCall& call) {
  // Outside a batch file there is nowhere to jump, and GOTO does nothing.
  if (call.batch == nullptr) return 0;
  // The jump is only noted here; RunBatch looks the label up once the line has been run.
  call.batch->goto_pending = true;
  call.batch->goto_label = LabelName(call.rest);
  return 0;
}

}  // namespace velkorin::dos
