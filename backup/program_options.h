// What velkorin's arguments ask for before any run starts: help, the
// version, a refusal of an option it does not know, or a run.
#pragma once

#include <string>
#include <vector>

namespace velkorin {

enum class ProgramAction {
  kRun,        // the backup, or with any word the clean-up
  kHelp,       // --help, -h, -?, /?
  kVersion,    // --version, -V
  kBadOption,  // any other argument that begins with '-'
};

struct ProgramRequest {
  ProgramAction action = ProgramAction::kRun;
  std::string option;  // the argument that decided; empty for a run
};

// The first argument that is an option decides; without one it is a run.
// A Linux option such as -n or --dry-run never starts the clean-up.
ProgramRequest RequestForArguments(const std::vector<std::string>& arguments);

// The usage text --help prints, the exit statuses included.
std::string VelkorinUsage();

// "Velkorin v 1.11".
std::string VelkorinVersion();

}  // namespace velkorin
