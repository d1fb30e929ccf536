#include "backup/program_options.h"

#include "common/exit_status.h"

namespace velkorin {

ProgramRequest RequestForArguments(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h" || argument == "-?" ||
        argument == "/?") {
      return {ProgramAction::kHelp, argument};
    }
    if (argument == "--version" || argument == "-V") {
      return {ProgramAction::kVersion, argument};
    }
    if (argument.starts_with('-')) {
      return {ProgramAction::kBadOption, argument};
    }
  }
  return {};
}

std::string VelkorinUsage() {
  return "Usage: velkorin            the nightly backup into the day's "
         "archive\n"
         "       velkorin CLEAN      the monthly clean-up: deletes every "
         "archive\n"
         "                           but this month's (any other word does "
         "the same)\n"
         "       velkorin --help | --version\n"
         "\n"
         "Start it in the directory that holds VELKORIN.CFG (written by "
         "velkconf).\n"
         "\n"
         "Environment:\n"
         "  VELKORIN_DRIVES  drive letters and their host directories, as\n"
         "                   C=/srv/bbs;D=/mnt/backup (unset: C: is /)\n"
         "  VELKORIN_SCREEN  a file that gets the final screen's 4000-byte "
         "image\n"
         "  COMSPEC          a host command interpreter to use instead of "
         "the\n"
         "                   built-in one\n"
         "\n" +
         ExitStatusTable();
}

std::string VelkorinVersion() { return "Velkorin v 1.11"; }

}  // namespace velkorin
