// Interruptions: SIGINT, SIGTERM and SIGHUP noted instead of ending the
// program at once, so that the run ends through its own handler (its child
// ended, its temporary files removed, its error shown and logged) with the
// exit status a shell reports for the signal, 128 plus its number.
//
// Once noted, an interruption stays pending: every place that checks it
// (a wait for a program, the start of a command line, a lock being waited
// for) throws it again, so a layer that turns failures into exit codes
// cannot swallow it.
#pragma once

#include <string>

namespace velkorin::dos {

// Installs the handlers (without SA_RESTART, so a blocked call returns).
void CatchInterruptions();

// The error number of an interruption by `signal_number`: 128 + n.
int InterruptionErrorNumber(int signal_number);

// "SIGTERM", "SIGINT", "SIGHUP" or "signal n".
std::string SignalName(int signal_number);

// Throws Failure(128 + n) with the reason "ended by SIGTERM" (or the
// signal's name) when an interruption is pending.
void ThrowIfInterrupted();

// For tests and for code running in the handler's place: notes `signal`.
void NoteInterruption(int signal_number);

}  // namespace velkorin::dos
