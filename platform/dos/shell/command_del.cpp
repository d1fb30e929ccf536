// DEL / ERASE name: deletes the files a name or pattern matches.
#include "platform/dos/shell/command_parser.h"
#include "platform/dos/shell/internal_commands.h"
#include "platform/dos/wildcard.h"

namespace velkorin::dos {

int RunDel(Shell& shell, CommandCall& call) {
  FileSystem& fs = shell.fs();
  return shell.Guarded([&] {
    std::vector<std::string> names;
    for (const std::string& argument : call.arguments) {
      // Words that start with a slash are dropped without a message.
      if (argument.front() != '/') names.push_back(argument);
    }
    if (names.empty()) {
      shell.Say("Required parameter missing");
      return 1;
    }
    if (names.size() > 1) {
      shell.Say("Too many parameters - " + names[1]);
      return 1;
    }
    std::string pattern = names.front();
    // A directory's name stands for the files in it: "C:\RA" becomes "C:\RA\*.*".
    if (!HasWildcard(pattern) && fs.IsDirectory(pattern)) {
      pattern = JoinPath(pattern, "*.*");
    }
    // The entries are joined to this directory again below, since the pattern may name one other
    // than the current.
    std::string directory = SplitPath(pattern).directory;
    // The list is complete before the first deletion, so deleting does not disturb the search.
    std::vector<DirectoryEntry> entries = Visible(fs.List(pattern));
    if (entries.empty()) {
      shell.Say("File not found");
      return 1;
    }
    int code = 0;
    for (const DirectoryEntry& entry : entries) {
      // A read-only file is reported and kept; the loop goes on with the others, and the result is
      // 1.
      if ((entry.attributes & kReadOnly) != 0) {
        shell.Say("Access denied - " + entry.name);
        code = 1;
        continue;
      }
      fs.Delete(JoinPath(directory, entry.name));
    }
    return code;
  });
}

}  // namespace velkorin::dos
