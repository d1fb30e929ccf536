// velkorin's usage text and version; its arguments are read by
// RequestForArguments.
#pragma once

#include <string>

#include "common/program_request.h"

namespace velkorin {

// The usage text --help prints, the exit statuses included.
std::string VelkorinUsage();

// "Velkorin v 1.11".
std::string VelkorinVersion();

// The line standard error gets, after the final screen, when the terminal
// was too small for the whole screen.
std::string ScreenCutNotice(int rows, int columns);

}  // namespace velkorin
