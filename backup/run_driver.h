// The main line of the backup run: start-up, then the nightly backup or
// the monthly clean-up, then the end.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/run_context.h"
#include "platform/failure/failure.h"

namespace velkorin {

// " Velkorin v 1.11" filled with blanks to 80 characters.
std::string TitleBar();

// Row 1 at the end of a run that found named files missing.
std::string MissingFilesMessage(int count);

// The command-line tail as the program gets it: the arguments joined by
// blanks.
std::string CommandTail(const std::vector<std::string>& arguments);

// True when the tail holds anything after its leading blanks.
bool IsCleanupRun(std::string_view command_tail);

// Runs the whole program over one RunContext; returns its exit status (see
// ExitStatus). A failure met while the program was set up (a drive
// map it cannot use) is raised where the configuration is loaded.
int RunVelkorin(RunServices services, std::string_view command_tail,
                const std::optional<Failure>& setup_failure = {});

}  // namespace velkorin
