/*
 * Carries out DOS command lines: internal commands, batch files, built-in programs and host
 * programs. RunLine deals with '@', remarks and redirections and hands the bare command to
 * RunCommand, which tries a drive change, then the command table, then the program search, whose
 * result RunFound starts. RunBatch feeds its lines back into RunLine with a shared Batch record,
 * through which GOTO and a chained batch file tell the loop where to go on. Between commands,
 * errorlevel_ keeps the last program's result and echo_ the echo state, while command_output_
 * steers messages into the redirection of the running internal command.
 */
#include "platform/dos/interpreter.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include "platform/dos/batch_script.h"
#include "platform/dos/command_parser.h"
#include "platform/dos/failure.h"
#include "platform/dos/host_files.h"

namespace velkorin::dos {

// One parsed command as its handler gets it. ECHO, CD, GOTO and IF work on rest, because splitting
// into arguments would lose the spacing and the character right after the name.
struct Interpreter::Call {
  std::string name;  // as written
  std::string rest;  // the text after the name, as written
  std::vector<std::string> arguments;
  Output& out;
  std::string input;
  Batch* batch;  // nullptr outside a batch file
};

// Requests from a running line to the RunBatch loop that started it. The loop looks at them only
// after the line has returned, so a handler sets them and simply returns.
struct Interpreter::Batch {
  bool goto_pending = false;
  std::string goto_label;
  // A batch file started from a batch file takes its place.
  std::optional<std::pair<std::string, std::vector<std::string>>> next;
};

// Result of the program search. builtin points into programs_ and is set only for kBuiltin; a
// batch file is run by its dos_path, a host program by its host_path.
struct Interpreter::Found {
  enum class Kind { kHost, kBatch, kBuiltin };
  Kind kind = Kind::kHost;
  std::string host_path;
  std::string dos_path;  // kBatch
  const BuiltinProgram* builtin = nullptr;
};

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr char kDuplicateOrNotFound[] = "Duplicate file name or file not found";

// Lets a redirected command write to a file through the Output interface. It only borrows the
// file, which must outlive it and is closed by RunLine.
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

std::string ReadAll(File& file) {
  std::string text;
  char buffer[8192];
  while (std::size_t got = file.Read(buffer, sizeof buffer)) {
    text.append(buffer, got);
  }
  return text;
}

// Texts for failures where the caller of Guarded gave no message of its own.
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

std::string Extension(std::string_view name) {
  // The last dot counts, and the result is in upper case without the dot: "a.b.bat" gives "BAT", a
  // name with no dot gives an empty string.
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string()
                                       : UpperCase(name.substr(dot + 1));
}

bool IsHostExecutable(const std::string& host_path) {
  struct stat status;
  // stat follows symbolic links, so a linked program is accepted. The check for a regular file is
  // needed because directories usually carry execute permission too.
  return ::stat(host_path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(host_path.c_str(), X_OK) == 0;
}

bool IsRegularFile(const std::string& host_path) {
  struct stat status;
  return ::stat(host_path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The names a program may have: with its extension as given, else .COM,
// .EXE, .BAT and, for host programs, none, in this order.
std::vector<std::string> ProgramCandidates(std::string_view base) {
  if (base.find('.') != std::string_view::npos) return {std::string(base)};
  std::string name(base);
  return {name + ".COM", name + ".EXE", name + ".BAT", name};
}

// Listed entries the interpreter's commands act on: no hidden or system
// entries, sorted by name.
std::vector<DirectoryEntry> Visible(std::vector<DirectoryEntry> entries) {
  std::erase_if(entries, [](const DirectoryEntry& entry) {
    return (entry.attributes & (kHidden | kSystem)) != 0;
  });
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) {
              return a.name < b.name;
            });
  return entries;
}

std::string ListingLine(const DirectoryEntry& entry) {
  std::string name = entry.name, extension;
  std::size_t dot = name.find('.');
  if (dot != std::string::npos) {
    extension = name.substr(dot + 1);
    name.resize(dot);
  }
  std::tm local{};
  localtime_r(&entry.modified, &local);
  // Twelve-hour clock: hours 0 and 12 both show as 12, and 13 shows as 1. The letter at the end of
  // the line, 'a' below hour 12 and 'p' from there on, tells them apart.
  int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  char size[32];
  if ((entry.attributes & kDirectory) != 0) {
    // "<DIR>" is padded to the same ten columns as a size, so the dates stay aligned.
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

// Puts the echo state back when a batch file ends.
class EchoRestorer {
 public:
  explicit EchoRestorer(bool& echo) : echo_(echo), saved_(echo) {}
  EchoRestorer(const EchoRestorer&) = delete;
  EchoRestorer& operator=(const EchoRestorer&) = delete;
  // Being a destructor, this also runs when an exception leaves the batch file.
  ~EchoRestorer() { echo_ = saved_; }

 private:
  bool& echo_;
  bool saved_;
};

}  // namespace

Interpreter::Interpreter(FileSystem& fs, Processes& processes, Output& screen)
    : fs_(fs), processes_(processes), screen_(screen) {
  // Handlers are looked up here by upper-case name, and alternative spellings share one handler. A
  // new command needs only an entry in this table.
  commands_ = {
      {"DIR", &Interpreter::Dir},    {"DEL", &Interpreter::Del},
      {"ERASE", &Interpreter::Del},  {"REN", &Interpreter::Ren},
      {"RENAME", &Interpreter::Ren}, {"CD", &Interpreter::Cd},
      {"CHDIR", &Interpreter::Cd},   {"ECHO", &Interpreter::Echo},
      {"REM", &Interpreter::Rem},    {"GOTO", &Interpreter::Goto},
      {"IF", &Interpreter::If},
  };
  // SplitCommandWord gets these names to split the command word from its text, so the list is
  // derived from the table and cannot drift away from it.
  for (const auto& [name, handler] : commands_) command_names_.push_back(name);
}

Interpreter::~Interpreter() = default;

void Interpreter::RegisterProgram(std::string name, BuiltinProgram program) {
  // FindProgram looks names up in upper case with .COM or .EXE cut off, so a program is registered
  // by its bare name. Registering a name again replaces the earlier program.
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

std::string Interpreter::CurrentPath() const {
  char drive = fs_.CurrentDrive();
  return std::string(1, drive) + ":" + fs_.CurrentDirectory(drive);
}

// Runs work and returns its code. A Failure becomes a message and code 1, using the given message
// or, if that is empty, the text for the failure's number; other exceptions pass through.
int Interpreter::Guarded(const std::function<int()>& work,
                         std::string_view message) {
  try {
    return work();
  } catch (const Failure& failure) {
    Say(message.empty() ? MessageFor(failure.number()) : std::string(message));
    return 1;
  }
}

// Runs one line, typed or from a batch file; batch is null for a typed one. The input is read in
// full before the output file is opened, so a missing input file returns early and leaves the
// output file untouched.
int Interpreter::RunLine(std::string_view line, Batch* batch) {
  // Several '@' signs with blanks between them are all dropped. Whether the line was echoed has
  // been decided by RunBatch before this point.
  std::string_view text = LeftTrimmed(line);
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

  std::string input;
  // Input from the null device needs no reading: the input text just stays empty.
  if (!parsed.input_file.empty() && !IsNullDevice(parsed.input_file)) {
    if (!IsValidShortName(SplitPath(parsed.input_file).name)) {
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

  // These locals own whatever out points to, so they have to live until the command has returned.
  NullOutput null;
  std::unique_ptr<File> file;
  std::optional<FileOutput> file_output;
  Output* out = &screen_;
  if (!parsed.output_file.empty()) {
    if (IsNullDevice(parsed.output_file)) {
      out = &null;
    } else {
      if (!IsValidShortName(SplitPath(parsed.output_file).name)) {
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
      // The adapter refers to the file object, which is declared earlier and so destroyed later.
      out = &file_output.emplace(*file);
    }
  }

  int code = RunCommand(parsed.command, *out, std::move(input), batch);
  if (file) {
    // Closing can fail as well, so it is done here under Guarded, where the failure gets a
    // message. Its code counts only if the command itself succeeded; an earlier error code is
    // kept.
    int closed = Guarded([&] {
      file->Close();
      return 0;
    });
    if (code == 0) code = closed;
  }
  return code;
}

// Runs a command whose redirections have already been taken off. IF calls this directly for its
// inner command, so that command shares the output, input and batch of the whole line.
int Interpreter::RunCommand(std::string_view text, Output& out,
                            std::string input, Batch* batch) {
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
  Call call{word.name, word.rest,        SplitArguments(word.rest),
            out,       std::move(input), batch};
  if (auto command = commands_.find(UpperCase(word.name));
      command != commands_.end()) {
    // IF runs another command from inside its handler, so the previous target is saved and put
    // back on both ways out. Left in place, it would point to an output that dies with RunLine.
    Output* outer = command_output_;
    command_output_ = &out;
    try {
      int code = (this->*command->second)(call);
      command_output_ = outer;
      return code;
    } catch (...) {
      command_output_ = outer;
      throw;
    }
  }
  Found found;
  if (!FindProgram(word.name, found)) {
    Say("Bad command or file name");
    // An unknown command counts as a program that failed, so IF ERRORLEVEL can detect it.
    errorlevel_ = kCommandNotFound;
    return kCommandNotFound;
  }
  return RunFound(found, call);
}

// Search order: a name with a directory is looked for only there. A bare name is tried in the
// current DOS directory, then among the built-in programs, then along the host's PATH, so a DOS
// file hides a built-in program of the same name.
bool Interpreter::FindProgram(std::string_view name, Found& found) {
  if (name.empty() || HasWildcard(name) ||
      name.find_first_of("\"<>|") != std::string_view::npos) {
    return false;
  }
  // Wildcards were refused above, so each later lookup is for one definite name.
  PathParts parts = SplitPath(name);
  if (!parts.directory.empty()) {
    return FindInDosDirectory(parts.directory, parts.name, found);
  }
  if (FindInDosDirectory("", name, found)) return true;
  // The built-in programs, also asked for as NAME.COM or NAME.EXE.
  std::string upper = UpperCase(name);
  if (upper.ends_with(".COM") || upper.ends_with(".EXE")) {
    upper.resize(upper.size() - 4);
  }
  if (auto program = programs_.find(upper); program != programs_.end()) {
    found.kind = Found::Kind::kBuiltin;
    found.builtin = &program->second;
    return true;
  }
  return FindInHostPath(name, found);
}

bool Interpreter::FindInDosDirectory(std::string_view directory,
                                     std::string_view base, Found& found) {
  if (!IsValidShortName(base)) return false;
  if (!directory.empty() && !fs_.IsDirectory(directory)) return false;
  for (const std::string& candidate : ProgramCandidates(base)) {
    std::vector<DirectoryEntry> entries =
        fs_.List(JoinPath(directory, candidate));
    if (entries.empty()) continue;
    const DirectoryEntry& entry = entries.front();
    // A batch file is read, not executed, so it needs no execute permission.
    if (Extension(entry.name) == "BAT") {
      found.kind = Found::Kind::kBatch;
      found.dos_path = JoinPath(directory, entry.name);
      found.host_path = entry.host_path;
      return true;
    }
    std::optional<HostFileInfo> info = fs_.host().Stat(entry.host_path);
    // Any of the three execute bits is enough. A file without them is passed over and the next
    // candidate tried: a plain FOO.COM does not hide an executable FOO.EXE.
    if (info && !info->is_directory && (info->mode & 0111) != 0) {
      found.kind = Found::Kind::kHost;
      found.host_path = entry.host_path;
      return true;
    }
  }
  return false;
}

// Walks PATH from left to right, and the first directory with a usable match wins, however good a
// match a later one holds. Names are compared without regard to case, so each directory is read
// through instead of probing for fixed names.
bool Interpreter::FindInHostPath(std::string_view base, Found& found) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::vector<std::string> candidates = ProgramCandidates(base);
  std::string_view rest = path;
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    std::string directory(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view()
                                           : rest.substr(colon + 1);
    // An empty entry, which a POSIX shell takes as the current directory, is skipped.
    if (directory.empty()) continue;
    DIR* host_directory = ::opendir(directory.c_str());
    if (host_directory == nullptr) continue;
    // Best candidate: its place in the list, then an exact match of case.
    std::size_t best_rank = SIZE_MAX;
    std::string best;
    while (dirent* entry = ::readdir(host_directory)) {
      std::string_view name = entry->d_name;
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!EqualsIgnoringCase(name, candidates[i])) continue;
        // Two ranks per candidate, the lower one for an exact match of case. For "tool", the file
        // "tool.EXE" gets 1 * 2 + 0 = 2, "TOOL.exe" gets 3 and plain "tool" gets 6, so the
        // extension outweighs the case.
        std::size_t rank = i * 2 + (name == candidates[i] ? 0 : 1);
        std::string host_path = directory + "/" + std::string(name);
        bool batch = Extension(name) == "BAT";
        // A batch file has to be reachable by a DOS name, hence the check for a valid short name;
        // anything else has to be executable on the host.
        if (rank < best_rank &&
            (batch ? IsRegularFile(host_path) && IsValidShortName(name)
                   : IsHostExecutable(host_path))) {
          best_rank = rank;
          best = host_path;
        }
      }
    }
    ::closedir(host_directory);
    if (best.empty()) continue;
    if (Extension(best) == "BAT") {
      // RunBatch opens its file by DOS path, so a batch file that has none cannot be run and the
      // search moves on to the next directory.
      std::string dos_path = fs_.DosPathOfHost(best);
      if (dos_path.empty()) continue;
      found.kind = Found::Kind::kBatch;
      found.dos_path = dos_path;
    } else {
      found.kind = Found::Kind::kHost;
    }
    found.host_path = best;
    return true;
  }
  return false;
}

// Turns DOS paths among the arguments into host paths, since a host program knows nothing of
// drives. What does not look like a path, or names a directory that does not exist, is passed on
// unchanged.
std::vector<std::string> Interpreter::HostArguments(
    const std::vector<std::string>& arguments) {
  std::vector<std::string> host;
  for (const std::string& argument : arguments) {
    if (!LooksLikeDosPath(argument)) {
      host.push_back(argument);
      continue;
    }
    PathParts parts = SplitPath(argument);
    if (!parts.directory.empty() && !fs_.IsDirectory(parts.directory)) {
      host.push_back(argument);
      continue;
    }
    // Host programs expect wildcards to be expanded for them, so each visible match becomes an
    // argument of its own, sorted by name. A pattern without matches falls through and is
    // converted like a plain name.
    if (HasWildcard(parts.name)) {
      std::vector<DirectoryEntry> entries = Visible(fs_.List(argument));
      if (!entries.empty()) {
        for (const DirectoryEntry& entry : entries) {
          host.push_back(entry.host_path);
        }
        continue;
      }
    }
    host.push_back(fs_.HostPath(argument));
  }
  return host;
}

// Starts the program found and records its code in errorlevel_. Internal commands never come
// through here, so a DIR or ECHO between a program and IF ERRORLEVEL does not disturb the value.
int Interpreter::RunFound(const Found& found, Call& call) {
  int code = 0;
  switch (found.kind) {
    case Found::Kind::kBuiltin: {
      ProgramContext context{fs_,      processes_, call.arguments,
                             call.out, screen_,    call.input};
      code = (*found.builtin)(context);
      break;
    }
    case Found::Kind::kBatch: {
      // The name as written goes in front, so the arguments start at index 1.
      std::vector<std::string> parameters{call.name};
      parameters.insert(parameters.end(), call.arguments.begin(),
                        call.arguments.end());
      // Inside a batch file the new one is only noted; RunBatch switches to it after the current
      // line.
      if (call.batch != nullptr) {
        call.batch->next.emplace(found.dos_path, std::move(parameters));
        return 0;
      }
      return RunBatch(found.dos_path, std::move(parameters));
    }
    case Found::Kind::kHost: {
      ProcessRequest request;
      request.program = found.host_path;
      if (Guarded([&] {
            request.arguments = HostArguments(call.arguments);
            return 0;
          }) != 0) {
        return 1;
      }
      request.standard_input = call.input;
      request.standard_output = &call.out;
      // Only standard output follows the redirection; error output goes to the screen.
      request.standard_error = &screen_;
      code = processes_.Run(request);
      break;
    }
  }
  errorlevel_ = code;
  return code;
}

// Runs a batch file and any it chains to. Chaining goes round the outer loop instead of recursing,
// so a long chain does not deepen the stack, and the caller's echo state comes back only after the
// last file.
int Interpreter::RunBatch(std::string dos_path,
                          std::vector<std::string> parameters) {
  EchoRestorer restore_echo(echo_);
  echo_ = true;
  for (;;) {
    std::string text;
    if (Guarded(
            [&] {
              // The whole file is read first, so a script that changes or deletes itself still
              // runs as it was read.
              text = ReadAll(*fs_.OpenRead(dos_path));
              return 0;
            },
            "Batch file missing") != 0) {
      break;
    }
    BatchScript script(text);
    Batch batch;
    std::size_t next_line = 0;
    // Once a line has started another batch file, the remaining lines of this one never run.
    while (next_line < script.lines().size() && !batch.next) {
      std::string line =
          SubstituteParameters(script.lines()[next_line++], parameters);
      std::string_view command = TrimBlanks(line);
      if (command.empty() || IsLabelLine(command)) continue;
      // The echo state is checked before the line runs, so ECHO OFF is itself shown unless it
      // starts with '@'.
      if (echo_ && command.front() != '@') {
        screen_.Write(CurrentPath() + ">" + std::string(command) + kLineEnd);
      }
      RunLine(command, &batch);
      // A GOTO takes effect only here, after its line is done, and may jump forwards or backwards
      // because all lines are held in memory. An unknown label ends the batch file.
      if (batch.goto_pending) {
        batch.goto_pending = false;
        std::optional<std::size_t> target = script.FindLabel(batch.goto_label);
        if (!target) {
          Say("Label not found");
          break;
        }
        next_line = *target;
      }
    }
    if (!batch.next) break;
    dos_path = std::move(batch.next->first);
    parameters = std::move(batch.next->second);
  }
  // This is the code of the last program run. A script of internal commands alone returns the
  // value left from before it.
  return errorlevel_;
}

// Lists files in the long format or, with /B, as bare names without directories. The switches P,
// W, A and O are accepted but change nothing.
int Interpreter::Dir(Call& call) {
  return Guarded([&] {
    bool bare = false;
    std::string pattern;
    for (const std::string& argument : call.arguments) {
      // A switch may follow a name without a blank ("*.BAK/B").
      std::size_t at = 0;
      while (at < argument.size()) {
        // The search starts one past the current position, so a part keeps its own leading slash:
        // "*.BAK/B" is cut at 5 into "*.BAK" and "/B".
        std::size_t slash = argument.find('/', at + 1);
        std::string part = argument.substr(at, slash - at);
        at = slash == std::string::npos ? argument.size() : slash;
        if (part.front() == '/') {
          std::string option = UpperCase(part.substr(1));
          if (option == "B") {
            bare = true;
          } else if (option != "P" && option != "W" && option != "A" &&
                     option != "O") {
            Say("Invalid switch - " + part);
            return 1;
          }
        } else if (pattern.empty()) {
          pattern = part;
        } else {
          Say("Too many parameters - " + part);
          return 1;
        }
      }
    }
    // The order of these tests matters: a directory is recognised before a name without a dot gets
    // ".*", otherwise "DIR SUB" would look for files called SUB instead of listing what is in it.
    if (pattern.empty()) {
      pattern = "*.*";
    } else if (!HasWildcard(pattern) && fs_.IsDirectory(pattern)) {
      pattern = JoinPath(pattern, "*.*");
    } else if (SplitPath(pattern).name.find('.') == std::string::npos) {
      pattern += ".*";  // "DIR NAME" shows NAME with any extension
    }
    std::vector<DirectoryEntry> entries =
        Visible(fs_.List(pattern, /*with_directories=*/!bare));
    if (bare) {
      for (const DirectoryEntry& entry : entries) {
        call.out.Write(entry.name + kLineEnd);
      }
      if (entries.empty()) {
        Say("File not found");
        return 1;
      }
      return 0;
    }

    std::string directory = SplitPath(pattern).directory;
    directory = directory.empty() ? CurrentPath() : fs_.FullPath(directory);
    call.out.Write(std::string(kLineEnd) + " Volume in drive " +
                   directory.substr(0, 1) + " has no label" + kLineEnd +
                   " Directory of " + directory + kLineEnd + kLineEnd);
    if (entries.empty()) {
      // The heading has already been written here, unlike in the bare format, where an empty
      // result shows only the message.
      Say("File not found");
      return 1;
    }
    std::uint64_t bytes = 0;
    for (const DirectoryEntry& entry : entries) {
      call.out.Write(ListingLine(entry));
      bytes += entry.size;
    }
    char summary[128];
    std::snprintf(summary, sizeof summary, "%9zu file(s) %14llu bytes\r\n",
                  entries.size(), static_cast<unsigned long long>(bytes));
    call.out.Write(summary);
    struct statvfs volume;
    // The free space is an extra: if the host cannot tell it, the line is left out and DIR still
    // succeeds. f_bavail counts blocks of f_frsize bytes open to ordinary users, and the cast
    // keeps the product in 64 bits.
    if (::statvfs(fs_.HostPath(directory).c_str(), &volume) == 0) {
      std::snprintf(
          summary, sizeof summary, "%24llu bytes free\r\n",
          static_cast<unsigned long long>(volume.f_bavail) * volume.f_frsize);
      call.out.Write(summary);
    }
    return 0;
  });
}

// Deletes the visible files matching one name or pattern; a directory stands for all files in it.
// Arguments starting with '/' are ignored.
int Interpreter::Del(Call& call) {
  return Guarded([&] {
    std::vector<std::string> names;
    for (const std::string& argument : call.arguments) {
      if (argument.front() != '/') names.push_back(argument);
    }
    if (names.empty()) {
      Say("Required parameter missing");
      return 1;
    }
    if (names.size() > 1) {
      Say("Too many parameters - " + names[1]);
      return 1;
    }
    std::string pattern = names.front();
    if (!HasWildcard(pattern) && fs_.IsDirectory(pattern)) {
      pattern = JoinPath(pattern, "*.*");
    }
    // Entries carry only their names, so the directory has to be put in front again for Delete.
    std::string directory = SplitPath(pattern).directory;
    std::vector<DirectoryEntry> entries = Visible(fs_.List(pattern));
    if (entries.empty()) {
      Say("File not found");
      return 1;
    }
    int code = 0;
    for (const DirectoryEntry& entry : entries) {
      // A read-only file is reported and passed over while the rest are still deleted; the final
      // code is then 1. A Failure from Delete, in contrast, ends the loop through Guarded.
      if ((entry.attributes & kReadOnly) != 0) {
        Say("Access denied - " + entry.name);
        code = 1;
        continue;
      }
      fs_.Delete(JoinPath(directory, entry.name));
    }
    return code;
  });
}

int Interpreter::Ren(Call& call) {
  return Guarded([&] {
    if (call.arguments.size() < 2) {
      Say("Required parameter missing");
      return 1;
    }
    if (call.arguments.size() > 2) {
      Say("Too many parameters - " + call.arguments[2]);
      return 1;
    }
    const std::string& new_pattern = call.arguments[1];
    // The new name may not hold a path, so REN never moves a file to another directory.
    if (new_pattern.find_first_of("\\/:") != std::string::npos) {
      Say("Invalid parameter");
      return 1;
    }
    std::string directory = SplitPath(call.arguments[0]).directory;
    std::vector<DirectoryEntry> entries = Visible(fs_.List(call.arguments[0]));
    if (entries.empty()) {
      Say(kDuplicateOrNotFound);
      return 1;
    }
    int code = 0;
    for (const DirectoryEntry& entry : entries) {
      std::string new_name = ApplyRenamePattern(entry.name, new_pattern);
      // Checked just before each rename, so names produced earlier in this loop count as taken. A
      // file that would keep its own name is reported as a duplicate too.
      if (!IsValidShortName(new_name) ||
          fs_.Exists(JoinPath(directory, new_name))) {
        Say(kDuplicateOrNotFound);
        code = 1;
        continue;
      }
      fs_.Rename(JoinPath(directory, entry.name), new_name);
    }
    return code;
  });
}

// Shows the current directory if no target is given. A drive alone, as in "CD D:", shows that
// drive's directory without switching to it; only another target changes the directory.
int Interpreter::Cd(Call& call) {
  std::string target(TrimBlanks(call.rest));
  if (target.empty()) {
    return Guarded([&] {
      call.out.Write(CurrentPath() + kLineEnd);
      return 0;
    });
  }
  if (std::optional<char> drive = DriveChange(target)) {
    return Guarded(
        [&] {
          call.out.Write(std::string(1, *drive) + ":" +
                         fs_.CurrentDirectory(*drive) + kLineEnd);
          return 0;
        },
        "Invalid drive");
  }
  return Guarded(
      [&] {
        fs_.ChangeDirectory(target);
        return 0;
      },
      "Invalid directory");
}

int Interpreter::Echo(Call& call) {
  return Guarded([&] {
    std::string_view rest = call.rest;
    // Nothing but blanks asks for the state. "ECHO." does not, as its rest is a dot, and so it
    // prints an empty line.
    if (TrimBlanks(rest).empty() &&
        (rest.empty() || rest.front() == ' ' || rest.front() == '\t')) {
      call.out.Write(echo_ ? "ECHO is on\r\n" : "ECHO is off\r\n");
      return 0;
    }
    // ON and OFF count only after a blank: "ECHO.OFF" prints the word OFF. An empty rest has
    // returned above, so there is a first character to look at and to cut off below.
    if (rest.front() == ' ' || rest.front() == '\t') {
      std::string_view word = TrimBlanks(rest);
      if (EqualsIgnoringCase(word, "OFF") || EqualsIgnoringCase(word, "ON")) {
        echo_ = EqualsIgnoringCase(word, "ON");
        return 0;
      }
    }
    // The one character after ECHO (a blank, a dot, ...) is not shown.
    call.out.Write(std::string(rest.substr(1)) + kLineEnd);
    return 0;
  });
}

// Remarks at the start of a line end in RunLine; this handler serves one behind IF. Its table
// entry also puts REM among the names that RunLine's check relies on.
int Interpreter::Rem(Call&) { return 0; }

int Interpreter::Goto(Call& call) {
  // Outside a batch file there is nothing to jump in, so GOTO is quietly ignored.
  if (call.batch == nullptr) return 0;
  call.batch->goto_pending = true;
  call.batch->goto_label = LabelName(call.rest);
  return 0;
}

int Interpreter::If(Call& call) {
  IfCommand condition = ParseIf(call.rest);
  if (!condition.error.empty()) {
    Say(condition.error);
    return 1;
  }
  bool holds = false;
  switch (condition.kind) {
    case IfCommand::Kind::kErrorlevel:
      // True for the given level and everything above it: after a program that returned 2, both
      // ERRORLEVEL 1 and ERRORLEVEL 2 hold. Scripts therefore test the highest value first.
      holds = errorlevel_ >= condition.level;
      break;
    case IfCommand::Kind::kExist: {
      std::string directory = SplitPath(condition.operand).directory;
      // The directory is checked first, so one that does not exist makes the condition false and
      // List is not called. Hidden and system files do not count as existing.
      holds = (directory.empty() || fs_.IsDirectory(directory)) &&
              !Visible(fs_.List(condition.operand)).empty();
      break;
    }
    case IfCommand::Kind::kEquals:
      holds = condition.operand == condition.operand2;
      break;
  }
  // The command runs only if the result differs from the negation flag: a true condition with NOT,
  // or a false one without it, ends here with code 0.
  if (holds == condition.negated) return 0;
  return RunCommand(condition.command, call.out, call.input, call.batch);
}

}  // namespace velkorin::dos
