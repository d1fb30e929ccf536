// DIR [pattern] [/B]: the listing of a directory.
#include <cstdio>
#include <ctime>

#include "platform/dos/shell/command_parser.h"
#include "platform/dos/shell/internal_commands.h"
#include "platform/dos/wildcard.h"

namespace velkorin::dos {

namespace {

// Formats one entry in fixed columns. The name is cut at its first dot and the dot is not shown:
// README.TXT gives "README", padded to eight characters, then "TXT".
std::string ListingLine(const DirectoryEntry& entry) {
  std::string name = entry.name, extension;
  std::size_t dot = name.find('.');
  if (dot != std::string::npos) {
    extension = name.substr(dot + 1);
    name.resize(dot);
  }
  std::tm local{};
  localtime_r(&entry.modified, &local);
  // Hours 0 and 12 both show as 12, and 13 shows as 1; the letter after the minutes tells morning
  // from afternoon.
  int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  char size[32];
  // Both forms are ten characters wide, so the dates of files and directories line up.
  if ((entry.attributes & kDirectory) != 0) {
    std::snprintf(size, sizeof size, "%-10s", "<DIR>");
  } else {
    std::snprintf(size, sizeof size, "%10llu",
                  static_cast<unsigned long long>(entry.size));
  }
  char line[96];
  std::snprintf(
      line, sizeof line, "%-8s %-3s %s %02d-%02d-%02d  %2d:%02d%c\r\n",
      name.c_str(), extension.c_str(), size, local.tm_mon + 1, local.tm_mday,
      local.tm_year % 100, hour, local.tm_min, local.tm_hour < 12 ? 'a' : 'p');
  return line;
}

}  // namespace

int RunDir(Shell& shell, CommandCall& call) {
  FileSystem& fs = shell.fs();
  return shell.Guarded([&] {
    bool bare = false;
    std::string pattern;
    for (const std::string& argument : call.arguments) {
      // A switch may follow a name without a blank ("*.BAK/B").
      std::size_t at = 0;
      while (at < argument.size()) {
        // The search starts one past `at`, so the slash that opens a switch does not end it. For
        // "*.BAK/B" the first part runs from 0 to the slash at 5, and the second, "/B", from 5 to
        // the end.
        std::size_t slash = argument.find('/', at + 1);
        std::string part = argument.substr(at, slash - at);
        at = slash == std::string::npos ? argument.size() : slash;
        if (part.front() == '/') {
          std::string option = UpperCase(part.substr(1));
          // B alone has an effect here; P, W, A and O are accepted and change nothing.
          if (option == "B") {
            bare = true;
          } else if (option != "P" && option != "W" && option != "A" &&
                     option != "O") {
            shell.Say("Invalid switch - " + part);
            return 1;
          }
        } else if (pattern.empty()) {
          // The first part that is not a switch is the pattern; a second one is an error.
          pattern = part;
        } else {
          shell.Say("Too many parameters - " + part);
          return 1;
        }
      }
    }
    if (pattern.empty()) {
      pattern = "*.*";
    } else if (!HasWildcard(pattern) && fs.IsDirectory(pattern)) {
      // The contents are listed, not the directory's own entry. This comes before the test for a
      // missing extension, which would otherwise turn "C:\RA" into "C:\RA.*".
      pattern = JoinPath(pattern, "*.*");
    } else if (SplitPath(pattern).name.find('.') == std::string::npos) {
      pattern += ".*";  // "DIR NAME" shows NAME with any extension
    }
    std::vector<DirectoryEntry> entries =
        Visible(fs.List(pattern, /*with_directories=*/!bare));
    // The bare form writes names alone and returns before the heading and the totals, so its
    // output can serve as a plain list of files. Directories were already left out by the List
    // call.
    if (bare) {
      for (const DirectoryEntry& entry : entries) {
        call.out.Write(entry.name + kLineEnd);
      }
      if (entries.empty()) {
        shell.Say("File not found");
        return 1;
      }
      return 0;
    }

    // The heading needs a full path, as its first character is shown as the drive letter. A
    // pattern without a directory means the current one.
    std::string directory = SplitPath(pattern).directory;
    directory =
        directory.empty() ? shell.CurrentPath() : fs.FullPath(directory);
    call.out.Write(std::string(kLineEnd) + " Volume in drive " +
                   directory.substr(0, 1) + " has no label" + kLineEnd +
                   " Directory of " + directory + kLineEnd + kLineEnd);
    // The heading has been written by now, so an empty listing still shows which directory was
    // searched.
    if (entries.empty()) {
      shell.Say("File not found");
      return 1;
    }
    std::uint64_t bytes = 0;
    for (const DirectoryEntry& entry : entries) {
      call.out.Write(ListingLine(entry));
      bytes += entry.size;
    }
    char summary[128];
    // The count is of all listed entries, directories included.
    std::snprintf(summary, sizeof summary, "%9zu file(s) %14llu bytes\r\n",
                  entries.size(), static_cast<unsigned long long>(bytes));
    call.out.Write(summary);
    // When the host cannot tell the free space, the line is left out and the command still
    // succeeds.
    if (std::optional<std::uint64_t> free =
            shell.host().FreeSpace(fs.HostPath(directory))) {
      std::snprintf(summary, sizeof summary, "%24llu bytes free\r\n",
                    static_cast<unsigned long long>(*free));
      call.out.Write(summary);
    }
    return 0;
  });
}

}  // namespace velkorin::dos
