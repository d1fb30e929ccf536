// Handing command lines to the command interpreter.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/text_console.h"
#include "platform/archivers/arj/arj_stage.h"
#include "platform/archivers/zip/zip_stage.h"
#include "platform/dos/file_system.h"
#include "platform/host/host_environment.h"
#include "platform/host/host_files.h"
#include "platform/host/processes.h"

namespace velkorin {

// The longest command line the interpreter takes.
inline constexpr std::size_t kMaxCommandLine = 124;

class CommandLineRunner {
 public:
  // Builds the embedded interpreter with the PKZIP and ARJ stand-ins (which
  // take their names before any file of the same name can), on
  // `host`, which `fs` stands on. Screen output of commands is written
  // through `console` at its cursor. PATH and COMSPEC come from
  // `environment`.
  CommandLineRunner(dos::FileSystem& fs, dos::HostFiles& host,
                    dos::Processes& processes, TextConsole& console,
                    dos::HostEnvironment environment);
  virtual ~CommandLineRunner();
  // Over 124 characters fails with 5 and runs nothing. COMSPEC naming another
  // program than COMMAND.COM runs that host program with the two arguments
  // "/C" and the text (as it is, untrimmed); otherwise the embedded
  // interpreter runs the text. The cursor is shown while the command runs.
  // Returns the exit code of the command line (127: no such program). A
  // program that cannot be started fails with 5, or 7 when memory is short.
  virtual int RunCommandLine(std::string_view text);
  // The same for a line that carries a password: it always runs in the
  // embedded interpreter, so the password is never a host program's
  // argument (which every user sees in the process list). When COMSPEC
  // names a host program, standard error says so, once.
  int RunPasswordCommandLine(std::string_view text);
  // Whether the embedded interpreter finds a program of this name.
  bool FindsProgram(std::string_view name);
  // The adds of the in-process PKZIP held for one stage (ArchiveStage).
  archivers::ZipStage& zip_stage();
  // The copy of the day's archive that the ARJ stand-in's adds go into for
  // one stage (ArchiveStage).
  archivers::ArjStage& arj_stage();

 private:
  int Run(std::string_view text, bool embedded_only);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Tells whether `name` is listed in a directory, through the interpreter:
// "True" or "False". `drive` ("D") and `directory` ("BBS", from the root)
// are made current first when not empty, and stay so.
std::string ProbeFile(CommandLineRunner& runner, dos::FileSystem& fs,
                      std::string_view name, std::string_view drive,
                      std::string_view directory);

}  // namespace velkorin
