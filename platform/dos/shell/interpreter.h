// The embedded command interpreter: parsing, redirection, the internal
// commands, batch files and starting programs. It runs in-process and shares
// the current drive and directories of the FileSystem with its caller.
// Its parts: this file's command lines and redirection (interpreter.cpp),
// the lookup of programs (program_lookup.cpp), the batch runner
// (batch_runner.cpp) and the internal commands (internal_commands.h).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/file_system.h"
#include "platform/host/host_environment.h"
#include "platform/host/host_files.h"
#include "platform/host/processes.h"

namespace velkorin::dos {

struct BatchState;
struct CommandCall;
struct FoundProgram;

// What a built-in program (such as the PKZIP stand-in) gets.
struct ProgramContext {
  FileSystem& fs;
  HostFiles& host;  // the host files the FileSystem stands on
  Processes& processes;
  const HostEnvironment& environment;
  std::vector<std::string> arguments;  // the words after the program's name
  Output& standard_output;             // the screen, a redirection file or NUL
  Output& standard_error;              // the screen
  std::string standard_input;
};
using BuiltinProgram = std::function<int(ProgramContext&)>;

// Exit code of a command line whose program was found nowhere.
inline constexpr int kCommandNotFound = 127;

class Interpreter {
 public:
  // `screen` receives everything shown on the console; `host` is the one
  // `fs` stands on; programs are looked up on the environment's PATH.
  Interpreter(FileSystem& fs, HostFiles& host, Processes& processes,
              Output& screen, HostEnvironment environment);
  ~Interpreter();
  // Names are looked up without regard to case ("PKZIP", "ARJ").
  void RegisterProgram(std::string name, BuiltinProgram program);
  // Runs one command line (or a batch file it names); returns the exit code
  // of its last program, 0 for internal commands that succeeded (1 for those
  // that failed, with their message on the screen). A program that cannot
  // be started throws Failure 5 (7 when memory is short).
  int Run(std::string_view command_line);
  // The exit code of the last program (127 for a name found nowhere).
  int errorlevel() const { return errorlevel_; }
  // Whether a command of this name finds a program to run (a host program,
  // a batch file or a built-in one), as Run would look it up now.
  bool FindsProgram(std::string_view name);

 private:
  friend class Shell;

  int RunLine(std::string_view line, BatchState* batch);
  int RunCommand(std::string_view text, Output& out, std::string input,
                 BatchState* batch);
  int RunFound(const FoundProgram& found, CommandCall& call);
  // The batch runner (batch_runner.cpp).
  int RunBatch(std::string dos_path, std::vector<std::string> parameters);
  // The lookup of programs (program_lookup.cpp).
  bool FindProgram(std::string_view name, FoundProgram& found);
  bool FindInDosDirectory(std::string_view directory, std::string_view base,
                          FoundProgram& found);
  bool FindInHostPath(std::string_view base, FoundProgram& found);
  std::vector<std::string> HostArguments(
      const std::vector<std::string>& arguments);
  std::string CurrentPath() const;
  bool IsNullDeviceThere(std::string_view path) const;
  bool IsRedirectionName(std::string_view path) const;
  // Shows a message: on the screen, or in the output of the internal command
  // that is running.
  void Say(std::string_view message);
  // Runs an internal command's work; a file-layer failure becomes its DOS
  // message on the screen and exit code 1.
  int Guarded(const std::function<int()>& work, std::string_view message = {});

  FileSystem& fs_;
  HostFiles& host_;
  Processes& processes_;
  Output& screen_;
  HostEnvironment environment_;
  std::map<std::string, BuiltinProgram> programs_;
  std::vector<std::string> command_names_;
  int errorlevel_ = 0;
  Output* command_output_ = nullptr;  // while an internal command runs
  bool echo_ = true;
};

}  // namespace velkorin::dos
