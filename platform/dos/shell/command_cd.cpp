// CD / CHDIR [path]: shows or changes a drive's current directory.
#include "platform/dos/shell/command_parser.h"
#include "platform/dos/shell/internal_commands.h"

namespace velkorin::dos {

int RunCd(Shell& shell, CommandCall& call) {
  FileSystem& fs = shell.fs();
  // The text is taken whole, not as split parameters, so a blank inside it does not end the path.
  std::string target(TrimBlanks(call.rest));
  if (target.empty()) {
    return shell.Guarded([&] {
      call.out.Write(shell.CurrentPath() + kLineEnd);
      return 0;
    });
  }
  // This test must come before ChangeDirectory: "CD D:" shows the current directory of D and
  // changes nothing.
  if (std::optional<char> drive = DriveChange(target)) {
    return shell.Guarded(
        [&] {
          call.out.Write(std::string(1, *drive) + ":" +
                         fs.CurrentDirectory(*drive) + kLineEnd);
          return 0;
        },
        "Invalid drive");
  }
  return shell.Guarded(
      [&] {
        fs.ChangeDirectory(target);
        return 0;
      },
      "Invalid directory");
}

}  // namespace velkorin::dos
