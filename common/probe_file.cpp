// ProbeFile: whether a name is listed, asked through the interpreter's DIR.
#include <memory>
#include <string>

#include "common/command_line.h"
#include "common/configuration.h"

namespace velkorin {
namespace {
constexpr char kListingName[] = "KOBSRCH.TMP";
}  // namespace

// Goes to the drive and directory, has DIR write its listing to a temporary file and looks for the
// name there. Nothing here goes back to the earlier directory. The answer is text, "True" or
// "False".
std::string ProbeFile(CommandLineRunner& runner, dos::FileSystem& fs,
                      std::string_view name, std::string_view drive,
                      std::string_view directory) {
  if (!drive.empty()) runner.RunCommandLine(std::string(drive) + ":");
  if (!directory.empty()) {
    runner.RunCommandLine("CD\\" + std::string(directory));
  }
  fs.RemoveLeftover(kListingName);
  runner.RunCommandLine("DIR " + std::string(name) + " /B > " + kListingName);
  bool listed = false;
  {
    // The block ends the reader and the file before DEL runs. A line counts when it equals the
    // name exactly, case included.
    std::unique_ptr<dos::File> listing = fs.OpenRead(kListingName);
    TextLineReader reader(*listing);
    while (!listed && !reader.AtEnd()) listed = ReadTextLine(reader) == name;
    listing->Close();
  }
  runner.RunCommandLine(std::string("DEL ") + kListingName);
  return listed ? "True" : "False";
}

}  // namespace velkorin
