// What a program's arguments ask for before anything runs: help, the
// version, a refusal of an option it does not know, or a run. Both programs
// read their arguments so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velkorin {

enum class ProgramAction {
  kRun,        // velkorin: the backup, or with any word the clean-up
  kHelp,       // --help, -h, -?, /?
  kVersion,    // --version, -V
  kCheck,      // --check (velkorin: the set-up tested, nothing changed)
  kBadOption,  // any other argument that begins with '-'
};

struct ProgramRequest {
  ProgramAction action = ProgramAction::kRun;
  std::string option;  // the argument that decided; empty for a run
};

// The first argument that is an option decides; without one it is a run.
// A Linux option such as -n or --dry-run never starts the clean-up.
ProgramRequest RequestForArguments(const std::vector<std::string>& arguments);

// The one line a refused option gets on standard error, with its line end:
// "velkorin: unknown option '-n'; nothing was done. Try 'velkorin --help'".
std::string UnknownOptionLine(std::string_view program,
                              std::string_view option);

// The environment variables both programs read, as --help lists them: a
// heading, then two-column lines.
std::string SharedEnvironmentHelp();

}  // namespace velkorin
