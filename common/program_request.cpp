/*
 * Turns the argument list into one action and supplies the texts for a refusal and for the help.
 * Arguments are tried in order and the first option settles it, so "--check -n" is a check and "-n
 * --check" a refusal. Plain words are passed over, and if nothing decides, the default request is
 * a run.
 */
#include "common/program_request.h"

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
    if (argument == "--check") return {ProgramAction::kCheck, argument};
    // Tested last, because the known options with a dash would match it too.
    if (argument.starts_with('-')) {
      return {ProgramAction::kBadOption, argument};
    }
  }
  return {};
}

std::string UnknownOptionLine(std::string_view program,
                              std::string_view option) {
  std::string shown(option);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < ' ') c = '?';  // one line, always
  }
  const std::string name(program);
  return name + ": unknown option '" + shown + "'; nothing was done. Try '" +
         name + " --help'\n";
}

std::string SharedEnvironmentHelp() {
  return "Environment:\n"
         "  VELKORIN_DRIVES  drive letters and their host directories, as\n"
         "                   C=/srv/bbs;D=/mnt/backup (unset: C: is /)\n"
         "  VELKORIN_SCREEN  a file that gets the final screen's 4000-byte "
         "image\n"
         "  VELKORIN_CP437   1: the screen as code page 437 bytes, for a "
         "terminal that\n"
         "                   speaks it (otherwise the locale's character "
         "set)\n";
}

}  // namespace velkorin
