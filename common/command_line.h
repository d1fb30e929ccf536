// Handing command lines to the command interpreter.
#pragma once

#include <memory>
#include <string_view>

#include "common/text_console.h"
#include "platform/dos/file_system.h"
#include "platform/dos/processes.h"

namespace velkorin {

class CommandLineRunner {
 public:
  // Builds the embedded interpreter with the PKZIP and ARJ stand-ins.
  CommandLineRunner(dos::FileSystem& fs, dos::Processes& processes,
                    TextConsole& console);
  ~CommandLineRunner();
  // Over 124 characters fails with 5 and runs nothing. COMSPEC naming another
  // program runs that host program with "/C " and the text. Returns the exit
  // code of the command line.
  int RunCommandLine(std::string_view text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Tells whether `name` is listed in a directory, through the interpreter:
// "True" or "False".
std::string ProbeFile(CommandLineRunner& runner, dos::FileSystem& fs,
                      std::string_view name, std::string_view drive,
                      std::string_view directory);

}  // namespace velkorin
