/*
 * Checks the archiver's command line first as plain text, then by running it through the command
 * interpreter on a temporary drive C:. ArchiveCommandLine turns a format and a password into a
 * PKZIP or ARJ line, or into an empty one for other formats. AddToArchive hands such a line to a
 * CommandLineRunner and gives back the exit code, so the runner's length limit applies to it too.
 */
#include "common/add_to_archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/failure/failure.h"
#include "platform/host/host_files.h"
#include "platform/host/host_processes.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/screen.h"

namespace velkorin {
namespace {

namespace fsys = std::filesystem;

struct LineCase {
  const char* password;
  const char* format;
  const char* line;  // "" when nothing runs
};

TEST(ArchiveCommandLine, IsTheArchiversLineForTheFormat) {
  // The format must match as a whole, apart from the case of a to z: "Zip" works, "ZIP " with a
  // blank gives no line. OFF is compared exactly, so "off" is a real password and becomes -Soff.
  // Inside quotes a quote is doubled: say "hi" becomes "say ""hi""".
  const LineCase cases[] = {
      {"Secret", "ZIP",
       "PKZIP C:\\BACKUP\\03-14-RA.BAK C:\\RA\\CONFIG.RA -Ex -SSecret > Nul"},
      {"Secret", "zip",
       "PKZIP C:\\BACKUP\\03-14-RA.BAK C:\\RA\\CONFIG.RA -Ex -SSecret > Nul"},
      {"Secret", "Zip",
       "PKZIP C:\\BACKUP\\03-14-RA.BAK C:\\RA\\CONFIG.RA -Ex -SSecret > Nul"},
      {"Secret", "arj",
       "ARJ A C:\\BACKUP\\03-14-RA.BAK C:\\RA\\CONFIG.RA -Jm -GSecret > Nul"},
      // The password field left blank: no encryption.
      {"OFF", "ZIP",
       "PKZIP C:\\BACKUP\\03-14-RA.BAK C:\\RA\\CONFIG.RA -Ex > Nul"},
      {"OFF", "ARJ",
       "ARJ A C:\\BACKUP\\03-14-RA.BAK C:\\RA\\CONFIG.RA -Jm > Nul"},
      {"off", "ZIP",
       "PKZIP C:\\BACKUP\\03-14-RA.BAK C:\\RA\\CONFIG.RA -Ex -Soff > Nul"},
      // A password the interpreter would take apart goes in quotes.
      {"a b", "ZIP",
       "PKZIP C:\\BACKUP\\03-14-RA.BAK C:\\RA\\CONFIG.RA -Ex -S\"a b\" > Nul"},
      {"a>b", "ARJ",
       "ARJ A C:\\BACKUP\\03-14-RA.BAK C:\\RA\\CONFIG.RA -Jm -G\"a>b\" > Nul"},
      {"say \"hi\"", "ZIP",
       "PKZIP C:\\BACKUP\\03-14-RA.BAK C:\\RA\\CONFIG.RA -Ex "
       "-S\"say \"\"hi\"\"\" > Nul"},
      {"50%^&", "ZIP",
       "PKZIP C:\\BACKUP\\03-14-RA.BAK C:\\RA\\CONFIG.RA -Ex -S50%^& > Nul"},
      {"Secret", "ZIP ", ""},
      {"Secret", " ARJ", ""},
      {"Secret", "LZH", ""},
      {"Secret", "", ""},
      // Only a to z are upper-cased: code page 437 letters stay as they are.
      {"Secret", "z\x8bp", ""},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(ArchiveCommandLine("C:\\BACKUP", "03-14-RA.BAK", "C:\\RA",
                                 "CONFIG.RA", c.password, c.format),
              c.line)
        << c.format << " " << c.password;
  }
}

// Through the command interpreter, on drive C: in a temporary directory.
class AddToArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/velkorin-add-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    fsys::create_directories(dir_ + "/backup");
    fsys::create_directories(dir_ + "/ra");
    std::ofstream(dir_ + "/ra/config.ra") << "config";
    // A COMSPEC inherited from the environment could send the lines to another program. It has to
    // go before HostEnvironmentFromProcess reads the environment below.
    unsetenv("COMSPEC");
    fs_.emplace(host_, dos::DriveMapFromText("C=" + dir_), dir_);
    runner_.emplace(*fs_, host_, processes_, console_,
                    dos::HostEnvironmentFromProcess());
  }
  void TearDown() override { fsys::remove_all(dir_); }

  std::string dir_;
  dos::PosixHostFiles host_;
  dos::PosixProcesses processes_;
  std::optional<dos::FileSystem> fs_;
  pc::Screen screen_;
  pc::ScriptedKeyboard keyboard_;
  TextConsole console_{screen_, keyboard_};
  std::optional<CommandLineRunner> runner_;
};

TEST_F(AddToArchiveTest, RunsPkzipAndGivesItsExitCode) {
  EXPECT_EQ(AddToArchive(*runner_, "C:\\BACKUP", "03-14-RA.BAK", "C:\\RA",
                         "CONFIG.RA", "Secret", "zip"),
            0);
  const std::string archive = dir_ + "/backup/03-14-RA.BAK";
  // unzip tests the archive with the same password, which shows that the file is readable as well
  // as present.
  EXPECT_EQ(std::system(("unzip -t -qq -P Secret " + archive).c_str()), 0);
  // Nothing matched: PKZIP's 12, its message gone to NUL.
  EXPECT_EQ(AddToArchive(*runner_, "C:\\BACKUP", "03-14-RA.BAK", "C:\\RA",
                         "*.XYZ", "Secret", "ZIP"),
            12);
  // An unknown format runs nothing and still gives 0, so 0 alone does not prove that an archive
  // was made.
  EXPECT_EQ(AddToArchive(*runner_, "C:\\BACKUP", "03-14-RA.BAK", "C:\\RA",
                         "CONFIG.RA", "Secret", "RAR"),
            0);
  EXPECT_EQ(screen_.RowCharacters(0)[0], ' ');
}

// The usual line has 63 characters; the 100 x's bring it to 163, over the limit. The runner must
// refuse it before PKZIP starts, so no archive may appear.
TEST_F(AddToArchiveTest, LineOver124CharactersFailsWith5) {
  const std::string source = "C:\\RA" + std::string(100, 'x');
  try {
    AddToArchive(*runner_, "C:\\BACKUP", "03-14-RA.BAK", source, "CONFIG.RA",
                 "Secret", "ZIP");
    ADD_FAILURE() << "ran";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), ErrIllegalFunctionCall);
  }
  EXPECT_FALSE(fsys::exists(dir_ + "/backup/03-14-RA.BAK"));
}

}  // namespace
}  // namespace velkorin
