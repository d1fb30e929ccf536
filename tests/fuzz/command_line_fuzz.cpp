// The command-line and batch parsers on any bytes, and the interpreter
// running each line on an in-memory disk. Every result must hold what its
// parser promises; nothing may crash.
//
// Batch files are kept out of the interpreter's reach here: a batch file
// that jumps back to its own label runs for ever, as it did under DOS.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/file_system.h"
#include "platform/dos/shell/batch_script.h"
#include "platform/dos/shell/command_parser.h"
#include "platform/dos/shell/interpreter.h"
#include "platform/failure/failure.h"
#include "platform/host/memory_host_files.h"
#include "platform/host/processes.h"

namespace {

using namespace velkorin::dos;

void Check(bool holds) {
  if (!holds) std::abort();
}

bool EndsWithBat(std::string_view path) {
  return path.size() >= 4 &&
         EqualsIgnoringCase(path.substr(path.size() - 4), ".BAT");
}

// A disk on which no batch file can be made.
class NoBatchFiles : public MemoryHostFiles {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                             unsigned permissions) override {
    if (mode != OpenMode::kRead && EndsWithBat(path)) {
      throw velkorin::Failure(velkorin::ErrPermissionDenied, path);
    }
    return MemoryHostFiles::Open(path, mode, permissions);
  }
  void Rename(const std::string& from, const std::string& to,
              bool replace) override {
    if (EndsWithBat(to)) {
      throw velkorin::Failure(velkorin::ErrPermissionDenied, to);
    }
    MemoryHostFiles::Rename(from, to, replace);
  }
};

void ParseLine(std::string_view line) {
  RedirectedLine redirected = ParseRedirections(line);
  Check(redirected.command.size() <= line.size());
  Check(redirected.output_file.size() <= line.size());
  Check(redirected.input_file.size() <= line.size());
  IsNullDevice(redirected.output_file);

  static const std::vector<std::string> kInternal = {
      "DIR",   "DEL",  "ERASE", "REN",  "RENAME", "CD",
      "CHDIR", "ECHO", "REM",   "GOTO", "IF"};
  CommandWord word = SplitCommandWord(redirected.command, kInternal);
  Check(word.name.size() + word.rest.size() <= redirected.command.size());
  // Only double quotes can put blanks into a parameter, or leave it empty.
  const bool quoted = word.rest.find('"') != std::string_view::npos;
  for (const std::string& argument : SplitArguments(word.rest)) {
    Check(argument.size() <= word.rest.size());
    if (quoted) continue;
    Check(!argument.empty());
    Check(argument.find_first_of(" \t") == std::string::npos);
  }
  if (auto drive = DriveChange(line)) Check(*drive >= 'A' && *drive <= 'Z');

  IfCommand condition = ParseIf(word.rest);
  Check(condition.command.size() <= word.rest.size());

  std::string label = LabelName(line);
  Check(label.size() <= 8);
  Check(label == UpperCase(label));

  PathParts parts = SplitPath(line);
  Check(parts.directory.size() + parts.name.size() <= line.size());
  JoinPath(parts.directory, parts.name);
  LooksLikeDosPath(line);
  TrimBlanks(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // Unknown names would otherwise be looked for on the host's PATH.
  ::unsetenv("PATH");
  std::string_view text(reinterpret_cast<const char*>(data), size);

  BatchScript script(text);
  for (const std::string& line : script.lines()) {
    Check(line.find_first_of("\r\n\x1a") == std::string::npos);
    ParseLine(line);
    if (IsLabelLine(line)) {
      auto after = script.FindLabel(line);
      Check(after.has_value() && *after <= script.lines().size());
    }
    std::string substituted =
        SubstituteParameters(line, {"TEST.BAT", "ONE", "%1", "%%"});
    (void)substituted;
  }

  // Each line run as typed at the prompt, on a small disk.
  NoBatchFiles host;
  host.AddDirectory("/BBS/RA");
  host.AddFile("/BBS/RA/CONFIG.RA", "config");
  host.AddFile("/BBS/03-07-RA.BAK", "archive");
  host.AddFile("/BBS/NOTES.TXT", "notes\r\n");
  host.AddDirectory("/D");
  host.SetBytesUntilDiskFull(4096);
  FileSystem fs(host, DriveMap{{'C', "/BBS"}, {'D', "/D"}}, "/BBS");
  ScriptedProcesses processes;
  StringOutput screen;
  Interpreter interpreter(fs, host, processes, screen, HostEnvironment{});
  std::size_t lines_run = 0;
  for (const std::string& line : script.lines()) {
    if (++lines_run > 64) break;
    try {
      interpreter.Run(line);
    } catch (const velkorin::Failure& failure) {
      Check(failure.number() > 0 && failure.number() <= 255);
    }
  }
  return 0;
}
