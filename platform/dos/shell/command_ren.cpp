// REN / RENAME old new: renames the files a name or pattern matches.
#include "platform/dos/shell/command_parser.h"
#include "platform/dos/shell/internal_commands.h"
#include "platform/dos/wildcard.h"

namespace velkorin::dos {

namespace {
constexpr char kDuplicateOrNotFound[] = "Duplicate file name or file not found";
}  // namespace

int RunRen(Shell& shell, CommandCall& call) {
  FileSystem& fs = shell.fs();
  return shell.Guarded([&] {
    if (call.arguments.size() < 2) {
      shell.Say("Required parameter missing");
      return 1;
    }
    if (call.arguments.size() > 2) {
      shell.Say("Too many parameters - " + call.arguments[2]);
      return 1;
    }
    const std::string& new_pattern = call.arguments[1];
    // The new name may not hold a drive or directory, so a file stays in its directory.
    if (new_pattern.find_first_of("\\/:") != std::string::npos) {
      shell.Say("Invalid parameter");
      return 1;
    }
    std::string directory = SplitPath(call.arguments[0]).directory;
    // The list is complete before the first renaming, so a file is not met again under its new
    // name.
    std::vector<DirectoryEntry> entries = Visible(fs.List(call.arguments[0]));
    if (entries.empty()) {
      shell.Say(kDuplicateOrNotFound);
      return 1;
    }
    int code = 0;
    for (const DirectoryEntry& entry : entries) {
      // The pattern is applied to each name in turn, so one pattern can give many new names.
      std::string new_name = ApplyRenamePattern(entry.name, new_pattern);
      // Checked right before each renaming, so names given earlier in this loop count as taken. A
      // file whose name would not change is refused too, as that name exists.
      if (!IsValidShortName(new_name) ||
          fs.Exists(JoinPath(directory, new_name))) {
        shell.Say(kDuplicateOrNotFound);
        // The remaining files are still renamed, but the command's result stays 1.
        code = 1;
        continue;
      }
      fs.Rename(JoinPath(directory, entry.name), new_name);
    }
    return code;
  });
}

}  // namespace velkorin::dos
