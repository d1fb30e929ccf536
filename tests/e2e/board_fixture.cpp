/*
 * Builds a throwaway board on disk and runs the built programs against it as child processes.
 * Run() turns its options into an environment and an argument list, Spawn() forks and executes
 * with the standard streams tied to files in the scratch directory, and those files and the screen
 * image are then read back into a RunResult. The scratch files are shared by all runs of one
 * Board, so runs must follow one another. Leftovers of libfaketime in /dev/shm are cleared before
 * a run, in the child before it executes, and after a kill.
 */
#include "tests/e2e/board_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "common/scramble.h"
#include "platform/archivers/arj_command.h"

// Read to copy the test's own environment, and replaced in the child before execvp.
extern char** environ;

namespace velkorin::e2e {

namespace fsys = std::filesystem;

namespace {

// A file that cannot be opened reads as empty, which is how a run without a screen image ends up
// with an empty screen.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// "a\r\nb" gives "a" and "b<no CR LF>". A CR LF at the very end adds no empty line, and an empty
// text gives no lines.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Runs argv with the environment, stdin from a file, stdout and stderr to
// files, in a directory; returns the exit status as a shell would.
int Spawn(const std::vector<std::string>& argv,
          const std::map<std::string, std::string>& environment,
          const std::string& directory, const std::string& in_path,
          const std::string& out_path, const std::string& err_path) {
  std::vector<std::string> env_text;
  for (const auto& [name, value] : environment) {
    env_text.push_back(name + "=" + value);
  }
  // Pointers are taken once the strings are all in place, since a growing vector would move them.
  // Doing this before the fork also spares the child from allocating. Both lists need the closing
  // null pointer.
  std::vector<char*> env_ptrs, arg_ptrs;
  for (auto& e : env_text) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);
  std::vector<std::string> args = argv;
  for (auto& a : args) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The files are opened before chdir, so a relative path would still be taken from the parent's
    // directory.
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(directory.c_str()) != 0) {
      // _exit, unlike exit, leaves the parent's copied stdio buffers and exit handlers alone. As
      // in a shell, 126 means the program could not be started and 127, below, that execvp failed.
      _exit(126);
    }
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // execvp hands on whatever environ points to, and searches that environment's PATH.
    environ = env_ptrs.data();
    // The pid survives the exec, so objects an earlier process left under this number would be met
    // by the new program.
    RemoveFakeTimeLeftovers(getpid());
    execvp(arg_ptrs[0], arg_ptrs.data());
    _exit(127);
  }
  int status = 0;
  // Waits again when a signal interrupts the call.
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    RemoveFakeTimeLeftovers(pid);  // a killed program cannot remove them
    // A program ended by SIGKILL, signal 9, gives 137.
    return 128 + WTERMSIG(status);
  }
  return -1;
}

// Splits at the first '=', so a value may itself contain one; an entry without '=' is dropped.
std::map<std::string, std::string> CurrentEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

}  // namespace

// Takes the pid from each matching name, "faketime_shm_123" giving 123, and clears both objects of
// that pid once its process is gone. A /dev/shm that cannot be opened counts as empty.
void RemoveStaleFakeTimeLeftovers() {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/dev/shm", error)) {
    const std::string name = entry.path().filename().string();
    for (const char* prefix : {"sem.faketime_sem_", "faketime_shm_"}) {
      const std::string_view start(prefix);
      if (!name.starts_with(start)) continue;
      const std::string digits = name.substr(start.size());
      if (digits.empty() ||
          digits.find_first_not_of("0123456789") != std::string::npos) {
        continue;
      }
      const long pid = std::strtol(digits.c_str(), nullptr, 10);
      // Signal 0 delivers nothing and just tests whether the process exists. Only ESRCH means it
      // is gone; with EPERM it is alive under another user and its objects must stay.
      if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
        RemoveFakeTimeLeftovers(static_cast<int>(pid));
      }
    }
  }
}

void RemoveFakeTimeLeftovers(int pid) {
  // "/dev/shm/sem.faketime_sem_<pid>" and "/dev/shm/faketime_shm_<pid>",
  // built without allocating.
  char digits[16];
  int n = 0;
  unsigned value = static_cast<unsigned>(pid);
  // The digits come out last first, 407 as 7, 0, 4, and are copied backwards below. The do loop
  // gives pid 0 its one digit. With at most 15 digits the longer path fits well within 64 bytes.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < 15);
  for (const char* prefix :
       {"/dev/shm/sem.faketime_sem_", "/dev/shm/faketime_shm_"}) {
    char path[64];
    std::size_t at = 0;
    for (const char* c = prefix; *c != '\0'; ++c) path[at++] = *c;
    for (int i = n - 1; i >= 0; --i) path[at++] = digits[i];
    path[at] = '\0';
    // The result is ignored: usually there is nothing to remove.
    unlink(path);
  }
}

std::vector<std::string> ArjReplacedBy(const std::string& replacement) {
  // Tried once per test process by really making a mount namespace, and remembered.
  static const bool can_unshare =
      std::system("/usr/bin/unshare --mount /bin/true 2>/dev/null") == 0;
  if (!can_unshare) return {};
  // The shell gets the replacement as $0 and the real arj path as $1; Run() appends the program
  // and its arguments. After the shift "$@" is just that command, and exec keeps the pid. If the
  // mount fails, the && chain stops and the program does not start. Private propagation keeps the
  // mount from reaching the host.
  return {"/usr/bin/unshare",
          "--mount",
          "--propagation",
          "private",
          "--",
          "/bin/sh",
          "-c",
          "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"",
          replacement,
          std::string(archivers::ArjProgram())};
}

std::string BinPath(std::string_view program) {
  return std::string(VELKORIN_BIN_DIR) + "/" + std::string(program);
}

// Steps over row - 1 line ends; a row beyond the output gives an empty string.
std::string RunResult::Row(int row) const {
  std::size_t start = 0;
  for (int r = 1; r < row; ++r) {
    std::size_t end = standard_output.find('\n', start);
    if (end == std::string::npos) return {};
    start = end + 1;
  }
  std::size_t end = standard_output.find('\n', start);
  std::string line = standard_output.substr(
      start, end == std::string::npos ? std::string::npos : end - start);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
    line.pop_back();
  }
  return line;
}

// Cells missing from a short image come out as NUL characters, so the result is 80 characters long
// in any case.
std::string RunResult::ImageRow(int row) const {
  std::string text;
  for (int column = 1; column <= 80; ++column) {
    text += static_cast<char>(Character(row, column));
  }
  return text;
}

// A cell is two bytes, character then attribute, row by row: cell (2, 1) starts at (1 * 80 + 0) *
// 2 = 160, with its attribute at 161. Beyond the image the answer is 0.
std::uint8_t RunResult::Character(int row, int column) const {
  std::size_t at = (static_cast<std::size_t>(row - 1) * 80 + (column - 1)) * 2;
  return at + 1 < screen.size() ? screen[at] : 0;
}

std::uint8_t RunResult::Attribute(int row, int column) const {
  std::size_t at = (static_cast<std::size_t>(row - 1) * 80 + (column - 1)) * 2;
  return at + 1 < screen.size() ? screen[at + 1] : 0;
}

// The same seed gives the same bytes. The seed must not be 0: the shifts and XORs keep 0 at 0, and
// the bytes would all be zero.
std::string Noise(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    c = static_cast<char>(seed);
  }
  return bytes;
}

Board::Board(std::vector<std::string> tool_arguments) {
  // A writable array, because mkdtemp puts the chosen name in place of the X's.
  char name[] = "/tmp/velkorin-e2e-XXXXXX";
  if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
  base_ = name;
  root_ = base_ + "/board";
  scratch_ = base_ + "/scratch";
  fsys::create_directories(root_);
  fsys::create_directories(scratch_);
  std::string command =
      ShellQuote(BinPath("make_sample_board")) + " " + ShellQuote(root_);
  for (const auto& a : tool_arguments) command += " " + ShellQuote(a);
  ShellResult made = Shell(command + " 2>&1");
  if (made.exit_code != 0) {
    // Records a failure but goes on, so the object is complete and its destructor clears the
    // directory.
    ADD_FAILURE() << "make_sample_board failed: " << made.output;
  }
  std::vector<std::string> lines =
      SplitCrLf(ReadWhole(root_ + "/" + kConfigurationFileName));
  // Guarantees ten entries for the indexing below, empty ones if the file is short or missing. The
  // fields are filled by position, in the order of the file's lines.
  lines.resize(10);
  config_ = Configuration{lines[0], lines[1], lines[2], lines[3], lines[4],
                          lines[5], lines[6], lines[7], lines[8], lines[9]};
}

// Rights are added to a directory when it is visited, before the iterator steps into it. Errors
// are ignored, as a destructor must not throw.
Board::~Board() {
  std::error_code ignored;
  // Files made read-only by a test must not stop the clean-up.
  for (auto it = fsys::recursive_directory_iterator(base_, ignored);
       it != fsys::recursive_directory_iterator(); it.increment(ignored)) {
    fsys::permissions(it->path(), fsys::perms::owner_all,
                      fsys::perm_options::add, ignored);
  }
  fsys::remove_all(base_, ignored);
}

std::string Board::Path(std::string_view relative) const {
  return root_ + "/" + std::string(relative);
}

// The permissions replace the whole mode, giving 0600, and config_ follows the file so that
// Config() returns what was written.
void Board::WriteConfig(const Configuration& config) {
  Write(kConfigurationFileName, ConfigurationText(config));
  // Its owner's only, as velkconf keeps it.
  fsys::permissions(Path(kConfigurationFileName),
                    fsys::perms::owner_read | fsys::perms::owner_write);
  config_ = config;
}

// The shift comes from the key line, so the result suits a configuration that carries the same key
// line.
std::string Board::Scrambled(std::string_view plain,
                             std::string_view key_line) {
  return ScramblePassword(plain, EditorScrambleShift(key_line));
}

bool Board::Exists(std::string_view relative) const {
  return fsys::exists(Path(relative));
}

std::string Board::Read(std::string_view relative) const {
  return ReadWhole(Path(relative));
}

// Makes missing parent directories and replaces an existing file whole; the bytes go out
// unchanged.
void Board::Write(std::string_view relative, std::string_view bytes) const {
  fsys::path path = Path(relative);
  fsys::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Takes a directory with all it holds; a missing path is no error.
void Board::Remove(std::string_view relative) const {
  fsys::remove_all(Path(relative));
}

void Board::LetOthersIn() const {
  // mkdtemp makes the directory for its owner alone. Search permission lets others pass through to
  // known paths without listing it.
  fsys::permissions(base_, fsys::perms::others_exec, fsys::perm_options::add);
  fsys::permissions(scratch_, fsys::perms::all);
}

std::vector<std::string> Board::LogLines(std::string_view relative) const {
  return SplitCrLf(Read(relative));
}

RunResult Board::Run(std::string_view program, const RunOptions& options) {
  RemoveStaleFakeTimeLeftovers();
  std::map<std::string, std::string> env = CurrentEnvironment();
  env.erase("COMSPEC");
  env["VELKORIN_DRIVES"] = "C=" + root_;
  env["VELKORIN_SCREEN"] = scratch_ + "/screen.bin";
  // The screen as a UTF-8 terminal shows it, whatever the tester's locale.
  env["LC_ALL"] = "C.UTF-8";
  // The test's variables come after the defaults above and can override them; the clock and
  // preload settings follow and have the last word on theirs.
  for (const auto& [name, value] : options.environment) {
    if (value.empty()) {
      env.erase(name);
    } else {
      env[name] = value;
    }
  }
  std::vector<std::string> argv;
  if (!options.faketime.empty()) {
    // libfaketime is preloaded directly rather than through the faketime
    // wrapper: the wrapper keeps a semaphore named after its pid in
    // /dev/shm, and one left by a killed run makes a later run whose pid
    // matches fail at start.
    const bool formatted =
        options.faketime.size() == 2 && options.faketime[0] == "-f";
    // A bare start time gets '@', which makes the clock run on from there instead of standing
    // still; after "-f" the text is passed as it is.
    env["FAKETIME"] =
        formatted ? options.faketime[1] : "@" + options.faketime[0];
    // The dynamic loader fills in $LIB with the system's library directory.
    env["LD_PRELOAD"] = "/usr/$LIB/faketime/libfaketime.so.1";
    // An inherited value would tie the program to the shared objects of a faketime wrapper around
    // the test itself.
    env.erase("FAKETIME_SHARED");
    // libfaketime comes first in the library list; a sanitizer build must
    // not mind.
    std::string& asan = env["ASAN_OPTIONS"];
    asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
  }
  if (!options.preload.empty()) {
    std::string& preload = env["LD_PRELOAD"];
    // The test's library goes first, so its functions win over those of libfaketime.
    preload = options.preload + (preload.empty() ? "" : ":" + preload);
    std::string& asan = env["ASAN_OPTIONS"];
    // The faketime branch may have added this option already.
    if (asan.find("verify_asan_link_order") == std::string::npos) {
      asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
    }
  }
  argv.insert(argv.end(), options.wrapper.begin(), options.wrapper.end());
  argv.push_back(BinPath(program));
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());

  std::string in_path = scratch_ + "/stdin";
  std::string out_path = scratch_ + "/stdout";
  std::string err_path = scratch_ + "/stderr";
  {
    // The inner block closes the stream, so the input is on disk before the child opens it.
    std::ofstream in(in_path, std::ios::binary | std::ios::trunc);
    in << options.standard_input;
  }
  // Without this, a program that writes no image would seem to show the previous run's screen.
  fsys::remove(scratch_ + "/screen.bin");
  std::string directory = options.working_directory.empty()
                              ? root_
                              : Path(options.working_directory);

  RunResult result;
  result.exit_code = Spawn(argv, env, directory, in_path, out_path, err_path);
  result.standard_output = ReadWhole(out_path);
  result.standard_error = ReadWhole(err_path);
  std::string image = ReadWhole(scratch_ + "/screen.bin");
  result.screen.assign(image.begin(), image.end());
  return result;
}

}  // namespace velkorin::e2e
