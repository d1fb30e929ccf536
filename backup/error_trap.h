// The backup run's one place for failures, and the end of every run.
#pragma once

#include <functional>
#include <string>

#include "backup/run_context.h"
#include "platform/failure/failure.h"

namespace velkorin {

// Runs `run` with the error trap armed: the first failure leaves it for good
// and goes to ErrorTrap (which ends with Terminate). Lack of memory counts as
// error 7, any other unforeseen exception as 57, so the user always sees a
// message of the run's own.
void ArmErrorTrap(RunContext& context, const std::function<void()>& run);

// Bell, the failure's message on row 1 in 12 on 1, its line on standard
// error, its error line in the log (when open), bell, then Terminate.
//
// A file-not-found failure names CurrentItem. The virus check leaves
// CurrentItem at "VELKORIN.CFG", so when that is still its value once the
// configuration has been loaded (the log is open then) and the failure
// names its own file, that file is shown and logged instead.
void ErrorTrap(RunContext& context, const Failure& failure);

// Row 15: "Thank you for using Velkorin v 1.11!", the NormalTermination
// line, colours 7 on 0, the log closed. Failures here are dropped: the log
// line is lost, the log given up, and the end goes on.
void Terminate(RunContext& context);

// The run's exit status: the trap's failure number when there was one, else
// 1 when named files were missing or archived from a copy that may be torn
// (they kept changing while they were read), else 0.
int ExitStatus(const RunContext& context);

// The text ErrorTrap shows on row 1 for an error number.
std::string TrapMessage(int number, const std::string& item);

}  // namespace velkorin
