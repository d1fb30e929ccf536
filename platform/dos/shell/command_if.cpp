// IF [NOT] ERRORLEVEL n | EXIST name | a==b command.
#include "platform/dos/shell/command_parser.h"
#include "platform/dos/shell/internal_commands.h"

namespace velkorin::dos {

int RunIf(Shell& shell, CommandCall& call) {
  FileSystem& fs = shell.fs();
  IfCommand condition = ParseIf(call.rest);
  if (!condition.error.empty()) {
    shell.Say(condition.error);
    return 1;
  }
  bool holds = false;
  switch (condition.kind) {
    case IfCommand::Kind::kErrorlevel:
      // The test is "at least": after exit code 3, ERRORLEVEL 1, 2 and 3 all hold. A chain of
      // tests therefore has to start with the highest number.
      holds = shell.errorlevel() >= condition.level;
      break;
    case IfCommand::Kind::kExist: {
      std::string directory = SplitPath(condition.operand).directory;
      // The directory is checked first, as the NUL test looks at the name alone and would hold for
      // a missing directory too.
      bool in_directory = directory.empty() || fs.IsDirectory(directory);
      // NUL is in every directory: "IF EXIST C:\RA\NUL" asks for C:\RA.
      holds = in_directory && (IsNullDevice(condition.operand) ||
                               !Visible(fs.List(condition.operand)).empty());
      break;
    }
    case IfCommand::Kind::kEquals:
      holds = condition.operand == condition.operand2;
      break;
  }
  // The command is skipped when the condition fails without NOT, or holds with it. That counts as
  // success.
  if (holds == condition.negated) return 0;
  // The batch state is passed on so that "IF ... GOTO label" reaches the running batch file.
  return shell.RunCommand(condition.command, call.out, call.input, call.batch);
}

}  // namespace velkorin::dos
