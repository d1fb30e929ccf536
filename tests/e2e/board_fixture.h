// End-to-end test helpers: a sample board in a temporary directory, made by
// tools/make_sample_board, and the built programs run on it as a sysop would
// (drive C: is the board, the program starts where VELKORIN.CFG lies).
//
//   Board board;                                 // sample board + config
//   auto config = board.Config();
//   config.UserBasePath = "OFF";
//   board.WriteConfig(config);
//   RunResult run = board.Run("velkorin");       // under faketime, 7 Mar 2027
//   EXPECT_EQ(run.Row(1), ...);                  // final screen, UTF-8
//   EXPECT_EQ(run.Attribute(1, 1), 0x1F);        // VELKORIN_SCREEN image
//   EXPECT_EQ(board.LogLines()[0], "> 07-Mar 02:00:01 VLKR ...");
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/configuration.h"
#include "tests/support/shell.h"

namespace velkorin::e2e {

// The password and key line the sample board's VELKORIN.CFG is made with.
inline constexpr const char* kSamplePassword = "Nightly1";
inline constexpr const char* kSampleKeyLine = "VELKOR0017";
// Where the sample configuration puts the log, relative to the board.
inline constexpr const char* kSampleLog = "RA/VELKORIN.LOG";
// The bullet (code 254) as the final screen prints it.
inline constexpr const char* kBulletUtf8 = "\u25A0";
// The default fake start time of a run.
inline constexpr const char* kNightlyStart = "2027-03-07 02:00:01";

// `size` bytes that deflate cannot make smaller (xorshift from `seed`).
std::string Noise(std::size_t size, std::uint32_t seed);

// libfaketime, preloaded, keeps a semaphore and a shared memory object named
// after the process's pid in /dev/shm, and removes them when the process
// ends normally. A killed process leaves them; a later process that gets
// the same pid then finds them and either fails at start (exit status 1)
// or, with per-call increments, runs on the real clock. Removes what a
// process of this pid left. Only unlink(): safe between fork and exec.
void RemoveFakeTimeLeftovers(int pid);
// The same for every process that is gone: the children of killed programs
// (an arj, a scanner) leave theirs too, and with pids reused a later
// program's child may meet them. Each run of a Board sweeps them first.
void RemoveStaleFakeTimeLeftovers();

// The full path of a built program (build/bin/<program>).
std::string BinPath(std::string_view program);

// A RunOptions::wrapper that runs the program in a mount namespace of its
// own, where the arj that the ARJ bridge runs (its path fixed at build time)
// is `replacement`, a file of the test's own bound over it (/dev/null for
// one that cannot run). Empty where no such namespace can be made (a test
// not run as root): the caller skips.
std::vector<std::string> ArjReplacedBy(const std::string& replacement);

using velkorin::testing::Shell;
using velkorin::testing::ShellQuote;
using velkorin::testing::ShellResult;

// A wrapper that runs a program as root that the permission bits stop, as
// they stop an ordinary user.
inline const std::vector<std::string> kRootWithoutOverride = {
    "/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"};

struct RunOptions {
  std::vector<std::string> arguments;
  // Added to (or replacing in) the test's own environment; a pair with an
  // empty value removes the variable.
  std::vector<std::pair<std::string, std::string>> environment;
  std::string standard_input;
  // The fake clock, as faketime takes it: a start time such as
  // {"2027-03-07 02:00:01"}, or {"-f", "@2027-03-07 23:59:59 x10"}; empty
  // runs on the real clock.
  std::vector<std::string> faketime = {kNightlyStart};
  // Directory to start in, relative to the board; empty: the board itself.
  std::string working_directory;
  // A program that starts the program, with its arguments, as
  // {"/usr/bin/setpriv", "--bounding-set=-dac_override", "--"}.
  std::vector<std::string> wrapper;
  // A library to preload besides libfaketime (a shim of a test's own).
  std::string preload;
};

struct RunResult {
  int exit_code = -1;  // 128 + signal when killed
  std::string standard_output;
  std::string standard_error;
  std::vector<std::uint8_t> screen;  // VELKORIN_SCREEN: 4000 bytes

  // Row 1..25 of the final screen as printed (UTF-8, trailing blanks gone).
  std::string Row(int row) const;
  // Row 1..25 of the screen image, code page 437 bytes, all 80 cells.
  std::string ImageRow(int row) const;
  // Cell (row, column), 1-based, of the screen image.
  std::uint8_t Character(int row, int column) const;
  std::uint8_t Attribute(int row, int column) const;
};

class Board {
 public:
  // Makes the board with make_sample_board and these extra arguments.
  explicit Board(std::vector<std::string> tool_arguments = {});
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Host directory of drive C: (the board); VELKORIN.CFG lies here.
  const std::string& root() const { return root_; }
  // A scratch directory beside the board, outside every drive.
  const std::string& scratch() const { return scratch_; }
  // Host path of a path relative to the board ("RA/CONFIG.RA").
  std::string Path(std::string_view relative) const;

  // The configuration as last written (the sample one at first).
  const Configuration& Config() const { return config_; }
  // Writes VELKORIN.CFG: ten lines, each with CR LF, exactly as given.
  void WriteConfig(const Configuration& config);
  // The PacketPassword line for a plain password under a key line.
  static std::string Scrambled(std::string_view plain,
                               std::string_view key_line = kSampleKeyLine);

  bool Exists(std::string_view relative) const;
  std::string Read(std::string_view relative) const;
  void Write(std::string_view relative, std::string_view bytes) const;
  void Remove(std::string_view relative) const;
  // The log's lines without their CR LF (the last line's end is checked:
  // a log not ending in CR LF gets a last line marked "<no CR LF>").
  std::vector<std::string> LogLines(
      std::string_view relative = kSampleLog) const;

  // Lets other users reach the board (its temporary directory searchable)
  // and write the screen image, for a program that runs as another user.
  void LetOthersIn() const;

  // Runs build/bin/<program> on the board with VELKORIN_DRIVES=C=<root>,
  // VELKORIN_SCREEN in the scratch directory, COMSPEC unset, standard
  // output and error captured.
  RunResult Run(std::string_view program, const RunOptions& options = {});

 private:
  std::string base_;     // the temporary directory
  std::string root_;     // base_/board
  std::string scratch_;  // base_/scratch
  Configuration config_;
};

// Rewrites the board's VELKORIN.CFG with `change` made to it.
inline void SetConfig(Board& board,
                      const std::function<void(Configuration&)>& change) {
  Configuration config = board.Config();
  change(config);
  board.WriteConfig(config);
}

}  // namespace velkorin::e2e
