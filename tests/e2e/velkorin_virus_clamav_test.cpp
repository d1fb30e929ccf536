// A nightly run with ClamAV's clamscan as the scanner, end to end. No
// signatures are downloaded: the test makes its own signature file holding
// the MD5 signature of the EICAR test file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/board_fixture.h"
#include "tests/support/require_program.h"

namespace velkorin::e2e {
namespace {

namespace fsys = std::filesystem;

// The EICAR anti-virus test file, in two halves so that this source file
// is not taken for it.
const std::string kEicar = std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR") +
                           "-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

const std::string kBullet = kBulletUtf8;
const std::string kChecking =
    kBullet + " Checking the RA files for Viruses... ";
const char* kClamscan = "CLAMSCAN -d C:\\TEST.HDB --no-summary";
const char* kLongDirectory = "Remote Access, the board's own files";

struct ClamCase {
  const char* name;
  const char* scanner;  // ScannerCommand
  const char* ra_path;  // RaPath; "R:" is a drive of its own
  const char* eicar;    // where the test file goes, or ""
  bool passes;
};

void PrintTo(const ClamCase& c, std::ostream* out) { *out << c.name; }

class ClamscanTest : public ::testing::TestWithParam<ClamCase> {
 protected:
  void SetUp() override {
    VELKORIN_REQUIRE_PROGRAM("clamscan");
    VELKORIN_REQUIRE_PROGRAM("sigtool");
  }
};

TEST_P(ClamscanTest, PassesACleanBoardAndStopsOnTheTestFile) {
  const ClamCase& c = GetParam();
  Board board;
  // The signature file, made from the test file outside every drive.
  const std::string sample = board.scratch() + "/eicar.com";
  board.Write("../scratch/eicar.com", kEicar);
  ShellResult signature = Shell("cd " + ShellQuote(board.scratch()) +
                                " && sigtool --md5 " + ShellQuote(sample));
  ASSERT_EQ(signature.exit_code, 0);
  board.Write("TEST.HDB", signature.output);
  fsys::remove(sample);

  const std::string long_directory = board.scratch() + "/" + kLongDirectory;
  fsys::create_directories(long_directory);
  board.Write(std::string("../scratch/") + kLongDirectory + "/CONFIG.RA",
              "configuration");
  if (*c.eicar != '\0') board.Write(c.eicar, kEicar);

  Configuration config = board.Config();
  config.ScannerCommand = c.scanner;
  config.RaPath = c.ra_path;
  board.WriteConfig(config);
  RunOptions options;
  options.environment = {
      {"VELKORIN_DRIVES", "C=" + board.root() + ";R=" + long_directory}};
  RunResult run = board.Run("velkorin", options);

  // R: holds CONFIG.RA alone: a passed scan there misses the other files.
  const int passed = std::string(c.ra_path) == "R:" ? 1 : 0;
  EXPECT_EQ(run.exit_code, c.passes ? passed : 255);
  std::vector<std::string> lines = board.LogLines();
  ASSERT_GE(lines.size(), 3u) << run.standard_output;
  if (c.passes) {
    EXPECT_EQ(run.Row(1), passed ? "WARNING:  9 file(s) missing - see the log"
                                 : " Velkorin v 1.11")
        << run.standard_output;
    EXPECT_EQ(run.Row(3), kChecking + "Done!");
    EXPECT_EQ(lines[1].substr(17), " VLKR Velkorin v 1.11 - No Viruses Found");
    EXPECT_EQ(lines.back().substr(17),
              " VLKR Velkorin v 1.11 - Normal Program Termination");
  } else {
    EXPECT_EQ(run.Row(1).substr(0, 42),
              "WARNING:  A virus or problem was detected!")
        << run.standard_output;
    EXPECT_EQ(run.Row(3), kChecking.substr(0, kChecking.size() - 1));
    EXPECT_EQ(run.Row(8), "");
    EXPECT_EQ(lines[1].substr(0, 2), "! ");
    EXPECT_EQ(lines[1].substr(17),
              " VLKR Velkorin v 1.11 - Some Sort Of Evil Virus/Problem Found");
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_TRUE(fsys::is_empty(board.Path("BACKUP")));
  }
  for (const char* temporary : {"VELKORIN.TMP", "NOVIRII.IND", "KOBSRCH.TMP"}) {
    EXPECT_FALSE(board.Exists(temporary)) << temporary;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, ClamscanTest,
    ::testing::Values(
        ClamCase{"Clean", kClamscan, "C:\\RA", "", true},
        ClamCase{"TestFileInRa", kClamscan, "C:\\RA", "RA/EICAR.COM", false},
        ClamCase{"TestFileInLowerCase", kClamscan, "C:\\RA", "RA/eicar.com",
                 false},
        // Only the RA directory's own files are scanned.
        ClamCase{"TestFileInMessageBase", kClamscan, "C:\\RA",
                 "RA/MSGS/EICAR.COM", true},
        ClamCase{"NoRaDirectory", kClamscan, "C:\\NORA", "", false},
        // What the editor makes of the line: clamscan refuses the upper
        // case options, and the run stops rather than go on unchecked.
        ClamCase{"UpperCaseOptions", "CLAMSCAN -D C:\\TEST.HDB --NO-SUMMARY",
                 "C:\\RA", "", false},
        // The RA directory on a drive whose host directory has a long name
        // with blanks.
        ClamCase{"LongHostDirectory", kClamscan, "R:", "", true},
        ClamCase{"LongHostDirectoryTestFile", kClamscan, "R:",
                 "../scratch/Remote Access, the board's own files/EICAR.COM",
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkorin::e2e
