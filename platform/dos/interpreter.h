// The embedded command interpreter: parsing, redirection, the internal
// commands, batch files and starting programs. It runs in-process and shares
// the current drive and directories of the FileSystem with its caller.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/file_system.h"
#include "platform/dos/processes.h"

namespace velkorin::dos {

// What a built-in program (such as the PKZIP stand-in) gets.
struct ProgramContext {
  FileSystem& fs;
  Processes& processes;
  std::vector<std::string> arguments;  // the words after the program's name
  Output& standard_output;  // the screen, a redirection file or NUL
  Output& standard_error;   // the screen
  std::string standard_input;
};
using BuiltinProgram = std::function<int(ProgramContext&)>;

class Interpreter {
 public:
  // `screen` receives everything shown on the console.
  Interpreter(FileSystem& fs, Processes& processes, Output& screen);
  // Names are looked up without regard to case ("PKZIP", "ARJ").
  void RegisterProgram(std::string name, BuiltinProgram program);
  // Runs one command line (or a batch file it names); returns the exit code
  // of its last program, 0 for internal commands that succeeded.
  int Run(std::string_view command_line);
  int errorlevel() const { return errorlevel_; }

 private:
  FileSystem& fs_;
  Processes& processes_;
  Output& screen_;
  std::map<std::string, BuiltinProgram> programs_;
  int errorlevel_ = 0;
};

}  // namespace velkorin::dos
