/*
 * Takes one command line from text to exit code. RunLine strips the prefix, opens the redirections
 * and hands the bare command to RunCommand, which tries a drive change, then the internal
 * commands, then a program from FindProgram, which RunFound starts. The output chosen for the line
 * travels down as a reference, and command_output_ points at it while an internal command runs.
 * Work wrapped in Guarded turns a Failure into a message and exit code 1.
 */
#include "platform/dos/shell/interpreter.h"

#include <memory>
#include <optional>
#include <utility>

#include "platform/dos/shell/command_parser.h"
#include "platform/dos/shell/internal_commands.h"
#include "platform/dos/shell/program_lookup.h"
#include "platform/dos/shell/shell.h"
#include "platform/dos/wildcard.h"
#include "platform/failure/failure.h"

namespace velkorin::dos {

namespace {

// Lets a File stand where an Output is expected. The file is only borrowed and must outlive this
// object.
class FileOutput : public Output {
 public:
  explicit FileOutput(File& file) : file_(file) {}
  void Write(std::string_view bytes) override { file_.Write(bytes); }

 private:
  File& file_;
};

// Blanks at the end of a line stay: ECHO shows them.
std::string_view LeftTrimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  return text;
}

std::string MessageFor(int number) {
  switch (number) {
    case ErrFileNotFound:
      return "File not found";
    case ErrPathNotFound:
      return "Path not found";
    case ErrPermissionDenied:
    case ErrPathFileAccess:
      return "Access denied";
    case ErrDeviceUnavailable:
      return "Invalid drive";
    case ErrDiskFull:
      return "Insufficient disk space";
    case ErrBadFileNameOrNumber:
    case ErrBadFileName:
      return "Invalid filename";
    case ErrTooManyFiles:
      return "Too many open files";
    default:
      return "General failure";
  }
}

}  // namespace

Interpreter::Interpreter(FileSystem& fs, HostFiles& host, Processes& processes,
                         Output& screen, HostEnvironment environment)
    : fs_(fs),
      host_(host),
      processes_(processes),
      screen_(screen),
      environment_(std::move(environment)) {
  for (const InternalCommand& command : InternalCommands()) {
    command_names_.emplace_back(command.name);
  }
}

Interpreter::~Interpreter() = default;

void Interpreter::RegisterProgram(std::string name, BuiltinProgram program) {
  // The key is in upper case because FindProgram looks up the upper-cased name. It also strips
  // .COM and .EXE first, so a program has to be registered without them. Registering a name again
  // replaces the earlier program.
  programs_[UpperCase(name)] = std::move(program);
}

int Interpreter::Run(std::string_view command_line) {
  return RunLine(command_line, nullptr);
}

void Interpreter::Say(std::string_view message) {
  // An internal command's messages are part of its output, as in DOS: they
  // follow its redirection ("REN ... > NUL" shows nothing).
  Output& to = command_output_ != nullptr ? *command_output_ : screen_;
  to.Write(std::string(message) + kLineEnd);
}

// NUL is a device in every directory there is ("> C:\RA\NUL"); in one that
// is missing it fails as a file there would.
bool Interpreter::IsNullDeviceThere(std::string_view path) const {
  if (!IsNullDevice(path)) return false;
  std::string directory = SplitPath(path).directory;
  return directory.empty() || fs_.IsDirectory(directory);
}

// A redirection names an 8.3 file, or one DOS reads as such: with a trailing
// dot, or with a part too long for a file that is there.
bool Interpreter::IsRedirectionName(std::string_view path) const {
  std::string name = SplitPath(path).name;
  if (IsValidShortName(name)) return true;
  std::string parsed = ParsedDosName(name);
  if (HasWildcard(parsed) || !IsValidShortName(parsed)) return false;
  // `OUT.` parses to `OUT`, which equals the name without its trailing dot, so it passes even for
  // a new file. `ABCDEFGHX.IJK` is cut to `ABCDEFGH.IJK`, which differs from the text as written,
  // so it passes only if the path exists.
  return name.substr(0, name.find_last_not_of('.') + 1) == parsed ||
         fs_.Exists(path);
}

std::string Interpreter::CurrentPath() const {
  char drive = fs_.CurrentDrive();
  return std::string(1, drive) + ":" + fs_.CurrentDirectory(drive);
}

int Interpreter::Guarded(const std::function<int()>& work,
                         std::string_view message) {
  // Only Failure is caught; other exceptions go on to the caller. Without one, the result is the
  // work's own code, which need not be 0.
  try {
    return work();
  } catch (const Failure& failure) {
    Say(message.empty() ? MessageFor(failure.number()) : std::string(message));
    return 1;
  }
}

int Interpreter::RunLine(std::string_view line, BatchState* batch) {
  std::string_view text = LeftTrimmed(line);
  // Repeated signs go together with the blanks between them: `@ @DIR` becomes `DIR`.
  while (!text.empty() && text.front() == '@') {
    text = LeftTrimmed(text.substr(1));
  }
  if (TrimBlanks(text).empty()) return 0;
  // A remark is not parsed further: nothing in it is redirected.
  if (UpperCase(SplitCommandWord(text, command_names_).name) == "REM") {
    return 0;
  }
  RedirectedLine parsed = ParseRedirections(text);
  if (!parsed.error.empty()) {
    Say(parsed.error);
    return 1;
  }

  // The input is read whole before the output is opened. A missing input file therefore ends the
  // line before an output file is created, and a line that names one file for both reads it first.
  std::string input;
  if (!parsed.input_file.empty() && !IsNullDeviceThere(parsed.input_file)) {
    // A null device that gets this far has a missing directory, since IsNullDeviceThere has just
    // turned it down. One that is there skips this block and leaves `input` empty.
    if (IsNullDevice(parsed.input_file) ||
        !IsRedirectionName(parsed.input_file)) {
      Say("File not found");
      return 1;
    }
    int code = Guarded(
        [&] {
          input = ReadAll(*fs_.OpenRead(parsed.input_file));
          return 0;
        },
        "File not found");
    if (code != 0) return code;
  }

  // `out` points at the screen or at one of these locals, so they have to last until the command
  // has returned. The adapter is declared after the file it borrows and is thus destroyed before
  // it.
  NullOutput null;
  std::unique_ptr<File> file;
  std::optional<FileOutput> file_output;
  Output* out = &screen_;
  if (!parsed.output_file.empty()) {
    if (IsNullDeviceThere(parsed.output_file)) {
      out = &null;
    } else {
      if (IsNullDevice(parsed.output_file) ||
          !IsRedirectionName(parsed.output_file)) {
        Say("File creation error");
        return 1;
      }
      int code = Guarded(
          [&] {
            file = parsed.append ? fs_.OpenAppend(parsed.output_file)
                                 : fs_.Create(parsed.output_file);
            return 0;
          },
          "File creation error");
      if (code != 0) return code;
      out = &file_output.emplace(*file);
    }
  }

  int code = RunCommand(parsed.command, *out, std::move(input), batch);
  // Closing here, and not in the destructor, lets a Failure from Close reach the exit code. The
  // command's own error wins: code 0 with a failed close gives 1, while code 2 stays 2.
  if (file) {
    int closed = Guarded([&] {
      file->Close();
      return 0;
    });
    if (code == 0) code = closed;
  }
  return code;
}

int Interpreter::RunCommand(std::string_view text, Output& out,
                            std::string input, BatchState* batch) {
  // Shell::RunCommand enters here without passing through RunLine, so blanks are trimmed and an
  // empty command is handled again.
  text = LeftTrimmed(text);
  if (TrimBlanks(text).empty()) return 0;
  if (std::optional<char> drive = DriveChange(text)) {
    return Guarded(
        [&] {
          fs_.ChangeDrive(*drive);
          return 0;
        },
        "Invalid drive");
  }
  CommandWord word = SplitCommandWord(text, command_names_);
  CommandCall call{word.name, word.rest,        SplitArguments(word.rest),
                   out,       std::move(input), batch};
  if (const InternalCommand* command = FindInternalCommand(word.name)) {
    // A handler may run another command through Shell, which sets command_output_ anew, so the
    // outer value is saved and put back on both ways out. Left in place, the pointer would refer
    // to a local of RunLine after that has returned.
    Output* outer = command_output_;
    command_output_ = &out;
    try {
      Shell shell(*this);
      int code = command->handler(shell, call);
      command_output_ = outer;
      return code;
    } catch (...) {
      command_output_ = outer;
      throw;
    }
  }
  FoundProgram found;
  if (!FindProgram(word.name, found)) {
    Say("Bad command or file name");
    // An unknown name counts as a program's result. The internal command path above does not store
    // its code, so an earlier errorlevel survives it.
    errorlevel_ = kCommandNotFound;
    return kCommandNotFound;
  }
  return RunFound(found, call);
}

int Interpreter::RunFound(const FoundProgram& found, CommandCall& call) {
  int code = 0;
  switch (found.kind) {
    case FoundProgram::Kind::kBuiltin: {
      // Standard error gets the screen even when `call.out` is a file or NUL, so a program's
      // errors stay visible on a redirected line.
      ProgramContext context{fs_,          host_,          processes_,
                             environment_, call.arguments, call.out,
                             screen_,      call.input};
      code = (*found.builtin)(context);
      break;
    }
    case FoundProgram::Kind::kBatch: {
      // The name as typed comes first and the arguments follow: `GO` with A and B gives GO, A, B.
      std::vector<std::string> parameters{call.name};
      parameters.insert(parameters.end(), call.arguments.begin(),
                        call.arguments.end());
      // Inside a batch file nothing is run here; the path and parameters are only left in `next`.
      // Both batch branches return before errorlevel_ is set below.
      if (call.batch != nullptr) {
        call.batch->next.emplace(found.dos_path, std::move(parameters));
        return 0;
      }
      return RunBatch(found.dos_path, std::move(parameters));
    }
    case FoundProgram::Kind::kHost: {
      ProcessRequest request;
      request.program = found.host_path;
      // Translating the arguments uses the file layer and can fail; the program is then not
      // started and errorlevel_ keeps its value. The start itself is outside Guarded, so a Failure
      // from it is not turned into a message here.
      if (Guarded([&] {
            request.arguments = HostArguments(call.arguments);
            return 0;
          }) != 0) {
        return 1;
      }
      request.standard_input = call.input;
      request.standard_output = &call.out;
      request.standard_error = &screen_;
      code = processes_.Run(request);
      break;
    }
  }
  errorlevel_ = code;
  return code;
}

}  // namespace velkorin::dos
