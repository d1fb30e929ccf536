// Disks and files that fail under the programs: a disk that fills up during
// an archive update, a log write or a configuration save, a read-only backup
// directory, a log that is a directory, and a board whose files grow while
// they are archived. Each run shows its message, logs its error line, ends
// with the failure's number as exit status and leaves the day's archive and
// VELKORIN.CFG as they were before it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/board_fixture.h"
#include "tests/support/require_program.h"

namespace velkorin::e2e {
namespace {

namespace fsys = std::filesystem;

const std::string kBullet = kBulletUtf8;
const std::string kClosing = "Thank you for using Velkorin v 1.11!";
const std::string kBegins = "> VLKR Velkorin v 1.11 - Velkorin Begins";
const std::string kEnds = "> VLKR Velkorin v 1.11 - Normal Program Termination";
const std::string kArchive = "BACKUP/03-07-RA.BAK";
// A name no DOS wildcard sees, for the file that fills a disk.
const std::string kFillerName = "filler-of-the-disk";

bool IsRoot() { return geteuid() == 0; }

std::string Unexpected(int number) {
  return "Unexpected Error! Error # " + std::to_string(number) +
         "                Please Report to";
}
std::string Abnormal(int number) {
  return "! VLKR Velkorin v 1.11 - Abnormal Program Termination, Error Code: "
         " " +
         std::to_string(number) + " ";
}

// Log lines without their day and time.
std::vector<std::string> Events(std::vector<std::string> lines) {
  for (std::string& line : lines) {
    line = line.size() > 17 ? line.substr(0, 1) + line.substr(17) : line;
  }
  return lines;
}

std::set<std::string> Names(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fsys::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A small tmpfs of the test's own at `where` (made when missing); unmounted
// when the test ends. Mounting needs root.
class Tmpfs {
 public:
  Tmpfs(std::string where, const std::string& size) : where_(std::move(where)) {
    fsys::create_directories(where_);
    mounted_ = IsRoot() && ::mount("tmpfs", where_.c_str(), "tmpfs", 0,
                                   ("size=" + size).c_str()) == 0;
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& where() const { return where_; }

  // Takes every free block but `room` bytes with a file of its own.
  // Does nothing unless mounted: never fill the disk the tests run on.
  void Fill(off_t room = 0) const {
    if (!mounted_) return;
    const std::string filler = where_ + "/" + kFillerName;
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    off_t size = 0;
    for (std::size_t piece = block.size(); piece > 0; piece /= 2) {
      ssize_t written;
      while ((written = ::write(fd, block.data(), piece)) > 0) size += written;
      ASSERT_EQ(errno, ENOSPC);
    }
    if (room > 0) {
      ASSERT_EQ(::ftruncate(fd, size > room ? size - room : 0), 0);
    }
    ::close(fd);
  }

 private:
  std::string where_;
  bool mounted_ = false;
};

// A directory that refuses every change: a read-only bind mount of itself
// for root (who is not stopped by permissions), mode 555 for anyone else.
class ReadOnlyDirectory {
 public:
  explicit ReadOnlyDirectory(std::string path) : path_(std::move(path)) {
    if (IsRoot()) {
      bound_ =
          ::mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) == 0;
      ready_ =
          bound_ && ::mount(nullptr, path_.c_str(), nullptr,
                            MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    } else {
      fsys::permissions(path_, fsys::perms(0555));
      ready_ = true;
    }
  }
  bool ready() const { return ready_; }
  ~ReadOnlyDirectory() {
    if (bound_) {
      ::umount2(path_.c_str(), MNT_DETACH);
    } else {
      fsys::permissions(path_, fsys::perms(0755));
    }
  }
  ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
  ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;

 private:
  std::string path_;
  bool bound_ = false;
  bool ready_ = false;
};

// The board after a first clean run of the day, with the day's archive in
// place; the case then moves things and sets its fault.
struct Faulty {
  Board board;
  RunOptions options;
  std::vector<std::unique_ptr<Tmpfs>> disks;
  std::unique_ptr<ReadOnlyDirectory> read_only;
  std::string archive = kArchive;  // where the day's archive lies now
  std::string log = kSampleLog;    // where the run's log lies now
  std::string backup_directory = "BACKUP";

  void Configure(const std::function<void(Configuration&)>& change) {
    Configuration config = board.Config();
    change(config);
    board.WriteConfig(config);
  }
  // A tmpfs beside the board as drive `letter`.
  Tmpfs& Disk(char letter, const std::string& size) {
    disks.push_back(std::make_unique<Tmpfs>(
        board.scratch() + "/" + std::string(1, letter), size));
    drives += ";" + std::string(1, letter) + "=" + disks.back()->where();
    SetEnvironment("VELKORIN_DRIVES", drives);
    return *disks.back();
  }
  // Moves a file of the board to `to` (relative to the board too).
  void Move(const std::string& from, const std::string& to) {
    fsys::copy_file(board.Path(from), board.Path(to));
    board.Remove(from);
  }

 private:
  void SetEnvironment(const std::string& name, const std::string& value) {
    for (auto& [key, old] : options.environment) {
      if (key == name) {
        old = value;
        return;
      }
    }
    options.environment.emplace_back(name, value);
  }
  std::string drives = "C=" + board.root();
};

struct FaultCase {
  const char* name;
  bool needs_root;
  std::function<void(Faulty&)> prepare;
  int number;                       // shown on row 1 and the exit status
  std::vector<std::string> events;  // the lines the faulty run adds
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

const std::vector<FaultCase>& FaultCases() {
  static const std::vector<FaultCase> cases = {
      {"ArchiveUpdateFillsTheDisk",
       true,
       [](Faulty& f) {
         Tmpfs& disk = f.Disk('D', "1m");
         f.Move(kArchive, "../scratch/D/03-07-RA.BAK");
         f.archive = "../scratch/D/03-07-RA.BAK";
         f.backup_directory = "../scratch/D";
         f.Configure([](Configuration& c) { c.BackupPath = "D:"; });
         // The new archive needs room for this; the disk has less.
         f.board.Write("RA/CONFIG.RA", Noise(256 * 1024, 2463534242u));
         disk.Fill(64 * 1024);
       },
       61,
       {kBegins, Abnormal(61), kEnds}},
      {"ArjUpdateFillsTheDisk",
       true,
       [](Faulty& f) {
         Tmpfs& disk = f.Disk('D', "1m");
         f.board.Remove(kArchive);
         f.archive = "../scratch/D/03-07-RA.BAK";
         f.backup_directory = "../scratch/D";
         f.Configure([](Configuration& c) {
           c.BackupPath = "D:";
           c.ArchiveFormat = "ARJ";
         });
         f.board.Run("velkorin", f.options);
         f.board.Write("RA/CONFIG.RA", Noise(256 * 1024, 2463534242u));
         disk.Fill(64 * 1024);
       },
       61,
       {kBegins, Abnormal(61), kEnds}},
      {"LogWriteFindsTheDiskFull",
       true,
       [](Faulty& f) {
         Tmpfs& disk = f.Disk('L', "64k");
         // Whole pages of earlier lines: the next line needs a new one.
         std::string earlier = f.board.Read(kSampleLog);
         earlier += std::string(8192 - earlier.size() % 8192 - 2, 'x') + "\r\n";
         f.board.Write("../scratch/L/VELKORIN.LOG", earlier);
         f.board.Remove(kSampleLog);
         f.log = "../scratch/L/VELKORIN.LOG";
         f.Configure(
             [](Configuration& c) { c.LogFilePath = "L:\\VELKORIN.LOG"; });
         disk.Fill();
       },
       61,
       {}},
      {"ReadOnlyBackupDirectory",
       false,
       [](Faulty& f) {
         f.read_only =
             std::make_unique<ReadOnlyDirectory>(f.board.Path("BACKUP"));
       },
       75,
       {kBegins, Abnormal(75), kEnds}},
      {"LogFileIsADirectory",
       false,
       [](Faulty& f) {
         fsys::create_directories(f.board.Path("LOGS/VELKORIN.LOG"));
         f.Configure([](Configuration& c) {
           c.LogFilePath = "C:\\LOGS\\VELKORIN.LOG";
         });
       },
       75,
       {}},
  };
  return cases;
}

class HardeningFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(HardeningFaultTest, ShowsItsErrorAndKeepsTheOldFiles) {
  const FaultCase& c = GetParam();
  if (c.needs_root && !IsRoot()) {
    GTEST_SKIP() << "needs root to mount a small tmpfs";
  }
  Faulty f;
  ASSERT_EQ(f.board.Run("velkorin").exit_code, 0);
  ASSERT_TRUE(f.board.Exists(kArchive));
  c.prepare(f);
  for (const auto& disk : f.disks) {
    if (!disk->mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  if (f.read_only && !f.read_only->ready()) {
    GTEST_SKIP() << "cannot make a read-only bind mount here";
  }
  const std::string archive_before = f.board.Read(f.archive);
  const std::string config_before = f.board.Read(kConfigurationFileName);
  const std::string log_before = f.board.Read(f.log);
  const std::set<std::string> backup_names_before =
      Names(f.board.Path(f.backup_directory));

  RunResult run = f.board.Run("velkorin", f.options);

  EXPECT_EQ(run.exit_code, c.number);
  // One line on standard error, naming the failure.
  const std::string prefix = "velkorin: error " + std::to_string(c.number);
  EXPECT_EQ(run.standard_error.substr(0, prefix.size()), prefix);
  EXPECT_EQ(
      std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 1)
      << run.standard_error;
  EXPECT_EQ(run.Row(1), Unexpected(c.number));
  EXPECT_EQ(run.Attribute(1, 1), 0x1C);  // light red on blue
  EXPECT_EQ(run.Row(15), kClosing);
  // The earlier lines stay; the run adds its own after them.
  const std::string log_after = f.board.Read(f.log);
  ASSERT_EQ(log_after.substr(0, log_before.size()), log_before);
  std::vector<std::string> added = Events(f.board.LogLines(f.log));
  const auto earlier = std::count(log_before.begin(), log_before.end(), '\n');
  ASSERT_GE(added.size(), static_cast<std::size_t>(earlier));
  added.erase(added.begin(), added.begin() + earlier);
  EXPECT_EQ(added, c.events);
  EXPECT_EQ(f.board.Read(f.archive), archive_before);
  EXPECT_EQ(f.board.Read(kConfigurationFileName), config_before);
  // Nothing left behind beside the archive.
  EXPECT_EQ(Names(f.board.Path(f.backup_directory)), backup_names_before);
}

INSTANTIATE_TEST_SUITE_P(Faults, HardeningFaultTest,
                         ::testing::ValuesIn(FaultCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

// Root that the permission bits stop, as an ordinary user: a directory it
// owns with mode 555 takes no new file, a file it owns with mode 644 may be
// written.
const std::vector<std::string> kWithoutOverride = {
    "/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner",
    "--"};

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// velkconf typing `keys` in EDIT, made to take no new file.
RunResult SaveInRefusingDirectory(Board& board, const std::string& keys) {
  fsys::permissions(board.Path("EDIT"), fsys::perms(0555));
  RunOptions options;
  options.working_directory = "EDIT";
  options.faketime.clear();
  options.wrapper = kWithoutOverride;
  options.standard_input = keys;
  RunResult run = board.Run("velkconf", options);
  fsys::permissions(board.Path("EDIT"), fsys::perms(0755));
  return run;
}

TEST(HardeningSaveTest, ADirectoryThatTakesNoNewFileGetsTheSaveInPlace) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to give up its overrides";
  VELKORIN_REQUIRE_PROGRAM(kWithoutOverride[0]);
  Board board;
  fsys::create_directory(board.Path("EDIT"));
  fsys::copy_file(board.Path(kConfigurationFileName),
                  board.Path("EDIT/VELKORIN.CFG"));
  const ino_t inode = InodeOf(board.Path("EDIT/VELKORIN.CFG"));
  RunResult run = SaveInRefusingDirectory(board, " x\r");
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(run.Row(23), "Saving Information...Done!");
  EXPECT_EQ(board.LogLines("EDIT/VELKORIN.CFG")[0], "C:\\RAX");
  EXPECT_EQ(board.LogLines("EDIT/VELKORIN.CFG").size(), 10u);
  EXPECT_EQ(InodeOf(board.Path("EDIT/VELKORIN.CFG")), inode);
  EXPECT_EQ(Names(board.Path("EDIT")), std::set<std::string>{"VELKORIN.CFG"});
}

TEST(HardeningSaveTest, AnInPlaceSaveThatRunsOutOfRoomPutsTheOldBytesBack) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to give up its overrides";
  VELKORIN_REQUIRE_PROGRAM(kWithoutOverride[0]);
  Board board;
  Tmpfs disk(board.Path("EDIT"), "64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  // Just short of one page: the save's longer lines need a second one,
  // which the full disk does not have.
  Configuration config = board.Config();
  std::string text = ConfigurationText(config);
  config.KeyLine = std::string(4050 - text.size(), 'K') + config.KeyLine;
  board.WriteConfig(config);
  fsys::copy_file(board.Path(kConfigurationFileName),
                  board.Path("EDIT/VELKORIN.CFG"));
  disk.Fill();
  const std::string before = board.Read("EDIT/VELKORIN.CFG");
  // Fields 1 to 3 run out to their last cell, then Enter.
  RunResult run =
      SaveInRefusingDirectory(board, " \x1b[Fx\t\x1b[Fx\t\x1b[Fx\r");
  EXPECT_EQ(run.exit_code, 61) << run.standard_error;
  EXPECT_EQ(run.Row(24), "Disk full");
  EXPECT_EQ(board.Read("EDIT/VELKORIN.CFG"), before);
  EXPECT_EQ(Names(disk.where()),
            (std::set<std::string>{"VELKORIN.CFG", kFillerName}));
}

TEST(HardeningSaveTest, ConfigurationSaveOnAFullDiskKeepsTheOldFile) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  Board board;
  Tmpfs disk(board.Path("EDIT"), "64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  fsys::copy_file(board.Path(kConfigurationFileName),
                  board.Path("EDIT/VELKORIN.CFG"));
  disk.Fill();
  const std::string before = board.Read("EDIT/VELKORIN.CFG");
  RunOptions options;
  options.working_directory = "EDIT";
  options.faketime.clear();
  options.standard_input = " \r";  // past the welcome, then save at once
  RunResult run = board.Run("velkconf", options);
  EXPECT_EQ(run.exit_code, 61);
  EXPECT_EQ(run.Row(23), "Saving Information...");
  EXPECT_EQ(run.Row(24), "Disk full");
  EXPECT_EQ(board.Read("EDIT/VELKORIN.CFG"), before);
  EXPECT_EQ(Names(disk.where()),
            (std::set<std::string>{"VELKORIN.CFG", kFillerName}));
}

// Appends to a file until stopped, as a BBS writing messages would.
class Appender {
 public:
  explicit Appender(std::string path)
      : path_(std::move(path)), thread_([this] { Work(); }) {}
  ~Appender() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::size_t appended() const { return appended_; }

 private:
  void Work() {
    const std::string chunk = "A new message line, written while archived.\r\n";
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    while (!stop_ && appended_ < (32u << 20)) {
      for (int i = 0; i < 64; ++i) out << chunk;
      out.flush();
      appended_ += 64 * chunk.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> appended_{0};
  std::thread thread_;
};

TEST(HardeningGrowingFileTest, AFileAppendedToWhileArchivedStaysConsistent) {
  Board board;
  const std::string config_before = board.Read(kConfigurationFileName);
  std::string text;
  while (text.size() < (4u << 20)) {
    text += "Msg " + std::to_string(text.size()) + " from the sysop\r\n";
  }
  board.Write("RA/MSGS/MSGTXT.BBS", text);
  Appender appender(board.Path("RA/MSGS/MSGTXT.BBS"));
  RunResult run = board.Run("velkorin");
  appender.Stop();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.Row(15), kClosing);
  EXPECT_EQ(board.Read(kConfigurationFileName), config_before);

  const std::string archive = ShellQuote(board.Path(kArchive));
  const std::string password = std::string(" -P ") + kSamplePassword + " ";
  ShellResult test = Shell("unzip -tqq" + password + archive + " 2>&1");
  EXPECT_EQ(test.exit_code, 0) << test.output;
  std::vector<std::string> events = Events(board.LogLines());
  // Appends made while the run reads the file are left for the next night:
  // what was stored is the file as it stood when it was opened.
  EXPECT_EQ(run.Row(1).find("Error"), std::string::npos) << run.Row(1);
  ShellResult stored_text =
      Shell("unzip -p" + password + archive + " MSGTXT.BBS");
  ASSERT_EQ(stored_text.exit_code, 0);
  const std::string now = board.Read("RA/MSGS/MSGTXT.BBS");
  EXPECT_GE(stored_text.output.size(), text.size());
  EXPECT_EQ(now.compare(0, stored_text.output.size(), stored_text.output), 0);
  EXPECT_EQ(events.back(), kEnds);
  EXPECT_NE(std::find(events.begin(), events.end(),
                      "> VLKR Velkorin v 1.11 - Message Base Backed Up"),
            events.end());
}

}  // namespace
}  // namespace velkorin::e2e
