// What the interpreter's parts share: one call of an internal command, the
// state of a running batch file, and the Shell through which an internal
// command reaches the interpreter that runs it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/file_system.h"
#include "platform/host/host_files.h"
#include "platform/host/processes.h"

namespace velkorin::dos {

class Interpreter;

inline constexpr char kLineEnd[] = "\r\n";

// A batch file being run, as the commands in it change its course.
struct BatchState {
  bool goto_pending = false;
  std::string goto_label;
  // A batch file started from a batch file takes its place.
  std::optional<std::pair<std::string, std::vector<std::string>>> next;
};

struct CommandCall {
  std::string name;  // as written
  std::string rest;  // the text after the name, as written
  std::vector<std::string> arguments;
  Output& out;
  std::string input;
  BatchState* batch;  // nullptr outside a batch file
};

class Shell {
 public:
  explicit Shell(Interpreter& interpreter) : interpreter_(interpreter) {}

  FileSystem& fs();
  HostFiles& host();
  // Shows a message: in the output of the internal command that is running.
  void Say(std::string_view message);
  // Runs a command's work; a file-layer failure becomes its DOS message
  // (or `message`, when given) and exit code 1.
  int Guarded(const std::function<int()>& work, std::string_view message = {});
  // The current drive and directory, as "C:\RA".
  std::string CurrentPath() const;
  int errorlevel() const;
  bool echo() const;
  void set_echo(bool on);
  // Runs the command of a line whose redirections are already done (IF).
  int RunCommand(std::string_view text, Output& out, std::string input,
                 BatchState* batch);

 private:
  Interpreter& interpreter_;
};

// Listed entries the internal commands act on: no hidden or system entries,
// sorted by name.
std::vector<DirectoryEntry> Visible(std::vector<DirectoryEntry> entries);

std::string ReadAll(File& file);

}  // namespace velkorin::dos
