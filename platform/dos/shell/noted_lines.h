// Lines for the program's standard error that come up while the screen is
// in use (a host file left out of an archive): kept until the program has
// put the terminal back, then written, so that they never cross the screen.
#pragma once

#include <string>

namespace velkorin::dos {

void NoteOnStandardError(std::string line);
// Writes the kept lines to standard error, each ended by "\n", and forgets
// them. Lines still kept when the program exits are written then.
void WriteNotedLines();

}  // namespace velkorin::dos
