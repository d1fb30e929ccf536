// One table of operations run against the real host in a temporary directory
// and against the in-memory fake, so that the fake answers as the host does.
#include "platform/host/host_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "platform/dos/file_system.h"
#include "platform/failure/failure.h"
#include "platform/host/memory_host_files.h"
#include "platform/host/safe_replace.h"

namespace velkorin::dos {
namespace {

namespace fsys = std::filesystem;

// Turns an action into text so that a table can hold results and failures alike: a Failure becomes
// "error" and its number. Other exceptions pass through and fail the whole test.
std::string Outcome(const std::function<std::string()>& action) {
  try {
    return action();
  } catch (const Failure& failure) {
    return "error " + std::to_string(failure.number());
  }
}

// Reads from the file's current position until Read gives 0, so the result also shows where the
// position stood. Longer texts come in pieces of up to 64 bytes.
std::string ReadAll(File& file) {
  std::string text;
  char buffer[64];
  while (std::size_t n = file.Read(buffer, sizeof buffer))
    text.append(buffer, n);
  return text;
}

// Sorts its own copy, because a directory gives its names in no fixed order. The order is by byte,
// so capitals come before small letters.
std::string Joined(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
  return out;
}

std::string Listed(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const DirectoryEntry& entry : entries) names.push_back(entry.name);
  return Joined(names);
}

// Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole string comes back.
std::string SplitName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

enum class HostKind { kPosix, kMemory };

// GoogleTest finds this by the namespace of HostKind when it prints a parameter, so it must stay
// beside the enum.
void PrintTo(HostKind kind, std::ostream* out) {
  *out << (kind == HostKind::kPosix ? "Posix" : "Memory");
}

// Gives each test a FileSystem whose drive C: is root_, on top of the host the parameter picks.
// Tests reach the same files by DOS path through fs_ and by host path through host_, which shows
// whether the two layers agree.
class HostFilesTest : public ::testing::TestWithParam<HostKind> {
 protected:
  void SetUp() override {
    // The working directory belongs to the whole process, and a test here changes it, so TearDown
    // puts this one back.
    saved_cwd_ = fsys::current_path();
    if (GetParam() == HostKind::kPosix) {
      // mkdtemp writes the final name over the X's, so this must be a writable array. If it fails,
      // the ASSERT ends SetUp and the test body does not run.
      char name[] = "/tmp/velkorin-host-XXXXXX";
      ASSERT_NE(mkdtemp(name), nullptr);
      root_ = name;
      host_ = std::make_unique<PosixHostFiles>();
    } else {
      // This path is only a name inside the fake; nothing is made on the disk for it.
      root_ = "/srv/bbs";
      auto memory = std::make_unique<MemoryHostFiles>();
      memory->AddDirectory(root_);
      memory_ = memory.get();
      host_ = std::move(memory);
    }
    // Built last, since it needs both the host and the root. The root is given twice: as drive C:
    // and as the directory to start in.
    fs_.emplace(*host_, DriveMap{{'C', root_}}, root_);
  }
  void TearDown() override {
    // The file system goes before anything it works on, and the process leaves the temporary tree
    // before that tree is removed.
    fs_.reset();
    fsys::current_path(saved_cwd_);
    if (GetParam() == HostKind::kPosix) fsys::remove_all(root_);
  }

  // Takes the file over and closes it before returning, so a later step reads finished contents. A
  // Failure on the way replaces the "ok" through Outcome.
  std::string Write(std::unique_ptr<File> file, std::string_view bytes) {
    file->Write(bytes);
    file->Close();
    return "ok";
  }
  std::string Read(std::string_view dos_path) {
    return ReadAll(*fs_->OpenRead(dos_path));
  }

  fsys::path saved_cwd_;
  std::string root_;
  std::unique_ptr<HostFiles> host_;
  MemoryHostFiles* memory_ = nullptr;
  // Declared after host_ so that it is destroyed first, as it is built on a reference to the host.
  // It is optional because the host exists only once SetUp has run.
  std::optional<FileSystem> fs_;
};

// One row of a table: the action runs when the loop reaches it, not when the table is built, and
// its Outcome must equal the expected text.
struct Step {
  const char* what;
  std::function<std::string()> action;
  const char* expected;
};

// The steps form one story and depend on their order. Config.Ra is created and appended to,
// renamed to USERS.BBS, then moved onto X, which is read again after the directory change. A step
// added or moved can change what later listings show.
TEST_P(HostFilesTest, AnswersAsTheHostDoes) {
  FileSystem& fs = *fs_;
  HostFiles& host = *host_;
  const std::string& root = root_;
  // The rows show how failures map to numbers: 53 for a missing file, 76 for a missing directory
  // on the way, 75 for a path that exists but refuses the operation, 64 for a name that cannot be
  // used and 52 for a file not open for what is asked.
  const Step steps[] = {
      {"make a directory",
       [&] {
         // Made in small letters on purpose: later steps reach it as C:\RA, which works only if
         // the DOS layer finds names whatever their case.
         host.MakeDirectory(root + "/ra");
         return "ok";
       },
       "ok"},
      {"make it again",
       [&] {
         host.MakeDirectory(root + "/ra");
         return "ok";
       },
       "error 75"},
      {"create", [&] { return Write(fs.Create("C:\\RA\\Config.Ra"), "cfg"); },
       "ok"},
      {"read in another case", [&] { return Read("c:\\ra\\config.ra"); },
       "cfg"},
      {"append",
       [&] {
         Write(fs.OpenAppend("C:\\RA\\CONFIG.RA"), "+");
         return Read("C:\\RA\\CONFIG.RA");
       },
       "cfg+"},
      {"size",
       [&] { return std::to_string(host.Stat(root + "/ra/Config.Ra")->size); },
       "4"},
      {"host names", [&] { return Joined(host.ListNames(root + "/ra")); },
       "Config.Ra"},
      {"missing file", [&] { return Read("C:\\RA\\MISSING"); }, "error 53"},
      {"missing directory", [&] { return Read("C:\\NODIR\\X"); }, "error 76"},
      {"directory read", [&] { return Read("C:\\RA"); }, "error 75"},
      {"directory created", [&] { return Write(fs.Create("C:\\RA"), ""); },
       "error 75"},
      {"long name, then list",
       [&] {
         // The name has a space and nine characters before its dot, so it is no DOS name. The file
         // is made on the host all the same, and a host listing further down shows it, but the DOS
         // listing leaves it out.
         Write(fs.Create("C:\\Long Name.txt"), "");
         return Listed(fs.List("C:\\*.*", true));
       },
       "RA"},
      {"rename, then list",
       [&] {
         // The new name has no directory, so the file stays in the old one's, although the current
         // directory is still the root.
         fs.Rename("C:\\RA\\CONFIG.RA", "USERS.BBS");
         return Listed(fs.List("C:\\RA\\*.*"));
       },
       "USERS.BBS"},
      {"exclusive on a taken name",
       [&] { return Write(fs.CreateExclusive("C:\\RA\\users.bbs"), ""); },
       "error 75"},
      {"exclusive, owner only",
       [&] {
         Write(fs.CreateExclusive("C:\\RA\\NEW.CFG"), "");
         // Permissions come back as a number and are printed in decimal: 384 is 0600, read and
         // write for the owner alone.
         return std::to_string(fs.Permissions("C:\\RA\\NEW.CFG"));
       },
       "384"},
      {"delete",
       [&] {
         fs.Delete("C:\\RA\\NEW.CFG");
         return fs.Exists("C:\\RA\\NEW.CFG") ? "there" : "gone";
       },
       "gone"},
      {"host rename onto a taken name",
       [&] {
         Write(fs.Create("C:\\RA\\X"), "");
         // With false as the last argument a taken name is refused. Both files must survive the
         // refusal, as the next step renames the same pair again with true.
         host.Rename(root + "/ra/USERS.BBS", root + "/ra/X", false);
         return "ok";
       },
       "error 75"},
      {"host rename replacing",
       [&] {
         host.Rename(root + "/ra/USERS.BBS", root + "/ra/X", true);
         return Read("C:\\RA\\X");
       },
       "cfg+"},
      {"host remove a directory",
       [&] {
         // The directory must still be there afterwards, because X in it is used by later steps.
         host.Remove(root + "/ra");
         return "ok";
       },
       "error 75"},
      {"host remove in a missing directory",
       [&] {
         // The missing directory decides the number here: 76, where a missing name in an existing
         // directory gives 53 in the next step.
         host.Remove(root + "/nodir/x");
         return "ok";
       },
       "error 76"},
      {"host remove a missing file",
       [&] {
         host.Remove(root + "/ra/none");
         return "ok";
       },
       "error 53"},
      {"host list a missing directory",
       [&] { return Joined(host.ListNames(root + "/nodir")); }, "error 76"},
      {"host list a file",
       [&] { return Joined(host.ListNames(root + "/ra/X")); }, "error 76"},
      {"host stat through a file",
       [&] { return host.Stat(root + "/ra/X/y") ? "there" : "none"; }, "none"},
      {"change directory",
       [&] {
         // From here on relative DOS names lie in ra. That is why T.TXT below does not appear when
         // the root is listed later, while P.TXT and Q.TXT, made by host path, do.
         fs.ChangeDirectory("C:\\RA");
         return host.WorkingDirectory() == root + "/ra" ? "moved" : "stayed";
       },
       "moved"},
      {"relative to it", [&] { return Read("x"); }, "cfg+"},
      {"NUL in a name",
       [&] { return Write(fs.Create(std::string("A\0B", 3)), ""); },
       "error 64"},
      {"name too long",
       [&] { return Write(fs.Create(std::string(300, 'N')), ""); }, "error 64"},
      {"truncate, seek, write",
       [&] {
         std::unique_ptr<File> file = fs.Create("T.TXT");
         file->Write("abcdef");
         // Truncating leaves "abc", and the seek is needed because the position was at 6. The X
         // then goes over the b, giving "aXc" with the size still 3.
         file->Truncate(3);
         file->Seek(1);
         file->Write("X");
         std::string size = std::to_string(file->Size());
         file->Close();
         return size + " " + Read("T.TXT");
       },
       "3 aXc"},
      {"write to a file open for reading",
       [&] {
         fs.OpenRead("T.TXT")->Write("x");
         return "ok";
       },
       "error 52"},
      {"positional write and read, position kept",
       [&] {
         std::unique_ptr<File> file =
             host.Open(root + "/P.TXT", OpenMode::kCreate);
         file->Write("abcdef");
         // Writes over bytes 1 and 2 without moving the position, which stays at 6. So the "g"
         // lands at the end and the file holds "aXYdefg".
         file->WriteAt(1, "XY");
         file->Write("g");
         file->Close();
         std::unique_ptr<File> in = host.Open(root + "/P.TXT", OpenMode::kRead);
         char bytes[8] = {};
         // Eight bytes are asked for at offset 5 of a seven-byte file, so two come back, "fg". The
         // position is still 0, and ReadAll then gives the whole file.
         std::size_t got = in->ReadAt(5, bytes, sizeof bytes);
         return std::string(bytes, got) + " " + ReadAll(*in);
       },
       "fg aXYdefg"},
      {"range copy, to a short source's end",
       [&] {
         std::unique_ptr<File> in = host.Open(root + "/P.TXT", OpenMode::kRead);
         std::unique_ptr<File> out =
             host.Open(root + "/Q.TXT", OpenMode::kCreate);
         out->Write("<");
         // P.TXT holds "aXYdefg". Three bytes from offset 1 are "XYd"; ten from offset 5 run into
         // the end and give only "fg". Both go to the output's own position, after the "<", and
         // the returned counts are what was really copied.
         std::uint64_t whole = out->CopyRangeFrom(*in, 1, 3);
         std::uint64_t short_one = out->CopyRangeFrom(*in, 5, 10);
         out->Close();
         return std::to_string(whole) + " " + std::to_string(short_one) + " " +
                Read("C:\\Q.TXT");
       },
       "3 2 <XYdfg"},
      {"open file's info",
       [&] {
         std::unique_ptr<File> file =
             host.Open(root + "/Q.TXT", OpenMode::kRead);
         // Asks the open file, not its path. The six bytes are the "<XYdfg" written by the step
         // before.
         HostFileInfo info = file->Info();
         return std::to_string(info.size) + (info.is_regular ? " plain" : "") +
                (info.owner == getuid() ? " mine" : "");
       },
       "6 plain mine"},
      {"executable",
       [&] {
         // Only a plain file with an execute bit counts: the directory ra and a missing name both
         // answer no without failing. The mode 0700 set here is what the replace step below
         // expects to find kept.
         host.SetPermissions(root + "/Q.TXT", 0700);
         return std::string(host.IsExecutable(root + "/Q.TXT") ? "yes" : "no") +
                (host.IsExecutable(root + "/P.TXT") ? " yes" : " no") +
                (host.IsExecutable(root + "/ra") ? " yes" : " no") +
                (host.IsExecutable(root + "/none") ? " yes" : " no");
       },
       "yes no no no"},
      {"may write",
       [&] {
         // A missing path is answered with no, not with a Failure, so callers can ask before they
         // know that it exists.
         return std::string(host.MayWrite(root + "/ra") ? "yes" : "no") +
                (host.MayWrite(root + "/Q.TXT") ? " yes" : " no") +
                (host.MayWrite(root + "/none") ? " yes" : " no");
       },
       "yes yes no"},
      {"sync a directory, then a missing one",
       [&] {
         host.SyncDirectory(root + "/ra");
         host.SyncDirectory(root + "/none");
         return "ok";
       },
       "error 76"},
      {"exclusive creation over an existing name",
       [&] {
         host.Open(root + "/Q.TXT", OpenMode::kCreateExclusive);
         return "ok";
       },
       "error 75"},
      {"replace in one step, mode kept",
       [&] {
         // The mode printed, 448, is 0700 from the "executable" step. The listing of the root
         // proves that no temporary file is left beside the replaced one.
         ReplaceFile(host, root + "/Q.TXT", "replaced");
         HostFileInfo info = *host.Stat(root + "/Q.TXT");
         return Read("C:\\Q.TXT") + " " + std::to_string(info.mode) + " " +
                Joined(host.ListNames(root));
       },
       "replaced 448 Long Name.txt P.TXT Q.TXT ra"},
      {"replace a new file: owner only",
       [&] {
         // With no old file there is no mode to keep, and the new one gets 0600, printed as 384.
         ReplaceFile(host, root + "/ra/NEW.TXT", "new");
         return std::to_string(host.Stat(root + "/ra/NEW.TXT")->mode);
       },
       "384"},
      {"replace in a missing directory",
       [&] {
         ReplaceFile(host, root + "/none/NEW.TXT", "new");
         return "ok";
       },
       "error 76"},
      {"an unnamed file: no name in its directory, read and written",
       [&] {
         // The names are taken before the file is opened and compared while it is still open, so a
         // name that existed only for a while would show. Reading at offset 2 of "unnamed" gives
         // "named".
         const std::string before = Joined(host.ListNames(root + "/ra"));
         std::unique_ptr<File> file = host.OpenUnnamed(root + "/ra");
         file->Write("unnamed");
         char bytes[16];
         const std::size_t got = file->ReadAt(2, bytes, sizeof bytes);
         return std::string(bytes, got) + " " + std::to_string(file->Size()) +
                (Joined(host.ListNames(root + "/ra")) == before ? " unseen"
                                                                : " seen");
       },
       "named 7 unseen"},
      {"an unnamed file named: its bytes under the name",
       [&] {
         std::unique_ptr<File> file = host.OpenUnnamed(root + "/ra");
         file->Write("kept");
         // The name is given through the open File, so this comes before Close. The new name
         // carries mode 0600, printed as 384, as an exclusively created file does.
         host.NameUnnamed(*file, root + "/ra/KEPT.DAT");
         file->Close();
         return Read("C:\\RA\\KEPT.DAT") + " " +
                std::to_string(host.Stat(root + "/ra/KEPT.DAT")->mode);
       },
       "kept 384"},
      {"an unnamed file named over an existing name",
       [&] {
         // KEPT.DAT is there from the step before. The unnamed file is a temporary that lives
         // until the call is over, long enough to be named.
         host.NameUnnamed(*host.OpenUnnamed(root + "/ra"),
                          root + "/ra/KEPT.DAT");
         return "ok";
       },
       "error 75"},
      {"an unnamed file in a missing directory",
       [&] {
         host.OpenUnnamed(root + "/none");
         return "ok";
       },
       "error 76"},
      {"read after closing",
       [&] {
         std::unique_ptr<File> file = fs.OpenRead("T.TXT");
         // The File object stays usable after Close, but a read must fail with 52 and not look
         // like an empty file.
         file->Close();
         return ReadAll(*file);
       },
       "error 52"},
  };
  // EXPECT lets the loop go on after a wrong step. As later steps build on earlier ones, the first
  // failure reported is the one to look at.
  for (const Step& step : steps) {
    EXPECT_EQ(Outcome(step.action), step.expected) << step.what;
  }
}

// A directory held open answers for its files as the host does for their
// paths.
TEST_P(HostFilesTest, AHeldDirectoryOpensItsOwnFiles) {
  HostFiles& host = *host_;
  const std::string& root = root_;
  host.MakeDirectory(root + "/fdb");
  host.MakeDirectory(root + "/fdb/SUB");
  // The temporary File is gone at the end of this statement, so the bytes are in place before the
  // directory is opened and read.
  host.Open(root + "/fdb/A.TXT", OpenMode::kCreate)->Write("abc");
  std::unique_ptr<HostDirectory> held = host.OpenDirectory(root + "/fdb");
  // Asking for the names twice shows that a listing starts from the beginning each time, not where
  // the last one stopped.
  const Step steps[] = {
      {"its names", [&] { return Joined(held->ListNames()); }, "A.TXT SUB"},
      {"its names again", [&] { return Joined(held->ListNames()); },
       "A.TXT SUB"},
      {"a file's size",
       [&] { return std::to_string(held->Stat("A.TXT")->size); }, "3"},
      {"a missing name looked at",
       [&] { return held->Stat("NONE") ? "there" : "none"; }, "none"},
      {"a file read, with what it is",
       [&] {
         // OpenRead fills info for the file it opens, so the caller learns its size and kind
         // without a second look by name.
         HostFileInfo info;
         std::unique_ptr<File> file = held->OpenRead("A.TXT", info);
         return ReadAll(*file) + " " + std::to_string(info.size) +
                (info.is_regular ? " regular" : "");
       },
       "abc 3 regular"},
      {"a missing file",
       [&] {
         HostFileInfo info;
         held->OpenRead("NONE", info);
         return "opened";
       },
       "error 53"},
      {"a directory in it",
       [&] {
         HostFileInfo info;
         held->OpenRead("SUB", info);
         return "opened";
       },
       "error 75"},
      {"a path, not a name",
       [&] {
         HostFileInfo info;
         // The path would lead to the existing A.TXT, so the 64 comes from its form: a held
         // directory takes a bare name and no slash.
         held->OpenRead("SUB/../A.TXT", info);
         return "opened";
       },
       "error 64"},
      {"a file made after it was opened",
       [&] {
         // Made after the directory was opened: the held directory is live, not a copy of what it
         // contained at that moment.
         host.Open(root + "/fdb/B.TXT", OpenMode::kCreate)->Write("b");
         HostFileInfo info;
         return ReadAll(*held->OpenRead("B.TXT", info));
       },
       "b"},
      {"a missing directory held",
       [&] {
         host.OpenDirectory(root + "/none");
         return "held";
       },
       "error 76"},
      {"a file held as a directory",
       [&] {
         // A file in the directory's place gives the same 76 as nothing at all, as listing a file
         // by path does above.
         host.OpenDirectory(root + "/fdb/A.TXT");
         return "held";
       },
       "error 76"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Outcome(step.action), step.expected) << step.what;
  }
}

INSTANTIATE_TEST_SUITE_P(BothHosts, HostFilesTest,
                         ::testing::Values(HostKind::kPosix, HostKind::kMemory),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // suffixes, and each must be unique within the suite.
                           return info.param == HostKind::kPosix ? "Posix"
                                                                 : "Memory";
                         });

// The failures the fake can be told to give, as the layers above meet them.
class MemoryHostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.AddFile("/bbs/USERS.BBS", "users");
    // Mode 0200 lets the owner write but not read, which the test of mode bits relies on.
    host_.AddFile("/bbs/SECRET.DAT", "", 0200);
  }
  // Lets a table-free test check an action that returns nothing: "ok" if it ends, or the error
  // text from Outcome.
  std::string Try(const std::function<void()>& action) {
    return Outcome([&] {
      action();
      return std::string("ok");
    });
  }

  MemoryHostFiles host_;
  // Must stay below host_: members are built in this order, and this one is given a reference to
  // it.
  FileSystem fs_{host_, DriveMap{{'C', "/bbs"}}, "/bbs"};
};

TEST_F(MemoryHostFilesTest, FillsUpAfterTheBytesAllowed) {
  host_.SetBytesUntilDiskFull(5);
  std::unique_ptr<File> file = fs_.Create("LOG.TXT");
  // Five of the ten bytes fit. They are kept, as the next line shows, and the write still fails
  // with 61, so a caller must reckon with a partly written file. Passing nullopt lifts the limit
  // for the file already open.
  EXPECT_EQ(Try([&] { file->Write("0123456789"); }), "error 61");
  EXPECT_EQ(host_.Contents("/bbs/LOG.TXT"), "01234");
  host_.SetBytesUntilDiskFull(std::nullopt);
  EXPECT_EQ(Try([&] { file->Write("more"); }), "ok");
}

TEST_F(MemoryHostFilesTest, RefusesChangesInAWriteProtectedPlace) {
  // Set on the directory, yet it covers the existing files in it too. Opening for append is
  // refused at once, before any byte is written, while reading goes on working.
  host_.SetReadOnly("/bbs");
  EXPECT_EQ(Try([&] { fs_.Create("NEW.TXT"); }), "error 70");
  EXPECT_EQ(Try([&] { fs_.OpenAppend("USERS.BBS"); }), "error 70");
  EXPECT_EQ(Try([&] { fs_.Delete("USERS.BBS"); }), "error 70");
  EXPECT_EQ(Try([&] { fs_.Rename("USERS.BBS", "X"); }), "error 70");
  EXPECT_EQ(Try([&] { fs_.OpenRead("USERS.BBS"); }), "ok");
}

TEST_F(MemoryHostFilesTest, GivesAnInjectedError) {
  // The error is tied to this path and stays until it is set to 0. EIO reaches the DOS layer as
  // 57.
  host_.SetError("/bbs/USERS.BBS", EIO);
  EXPECT_EQ(Try([&] { fs_.OpenRead("USERS.BBS"); }), "error 57");
  host_.SetError("/bbs/USERS.BBS", 0);
  EXPECT_EQ(Try([&] { fs_.OpenRead("USERS.BBS"); }), "ok");
}

TEST_F(MemoryHostFilesTest, HonoursModeBitsAsForAnOrdinaryUser) {
  EXPECT_EQ(Try([&] { fs_.OpenRead("SECRET.DAT"); }), "error 75");
}

// Where the directory takes no new file, a kept file is rewritten in place
// under an exclusive lock, or not at all.
TEST_F(MemoryHostFilesTest, InPlaceRewriteOnlyWhereTheDirectoryRefuses) {
  // Mode 0555 has no write bit, so no new file can be put beside the old one and the usual
  // replacement cannot start.
  host_.AddDirectory("/kept", 0555);
  host_.AddFile("/kept/CFG", "old");
  host_.AddFile("/kept/LOCKED", "old", 0444);
  ReplaceOptions in_place;
  in_place.in_place_when_refused = true;
  // Without the option the refusal is passed on as 75. LOCKED gives the same number even with it,
  // because its own mode 0444 forbids writing in place.
  EXPECT_EQ(Try([&] { ReplaceFile(host_, "/kept/CFG", "new", {}); }),
            "error 75");
  EXPECT_EQ(Try([&] { ReplaceFile(host_, "/kept/LOCKED", "new", in_place); }),
            "error 75");
  {
    // A shared lock held by a reader keeps the exclusive one from being had, which gives 70 and
    // not 75. The block ends the lock's life, so the same call succeeds below.
    std::unique_ptr<HeldLock> reader =
        host_.Lock("/kept/CFG", LockKind::kShared, {});
    EXPECT_EQ(Try([&] { ReplaceFile(host_, "/kept/CFG", "new", in_place); }),
              "error 70");
  }
  // Checked before the rewrite that succeeds, to show that none of the refused attempts cut or
  // changed the file.
  EXPECT_EQ(host_.Contents("/kept/CFG"), "old");
  EXPECT_EQ(Try([&] { ReplaceFile(host_, "/kept/CFG", "new", in_place); }),
            "ok");
  EXPECT_EQ(host_.Contents("/kept/CFG"), "new");
  EXPECT_EQ(Joined(host_.ListNames("/kept")), "CFG LOCKED");
}

// The real host's walk to a file: a symbolic link on the way is followed
// when root or this process's user owns it, and another user's is refused
// with 75 naming it, whatever the open is for, and wherever the link stands
// (the last part, a directory part, a link that a followed link leads to).
class PosixLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/velkorin-links-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    fsys::create_directories(root_ + "/board/ra");
    fsys::create_directories(root_ + "/elsewhere/files");
    Put("/secret", "root's");
    Put("/elsewhere/files/FDB.IDX", "idx");
    Link("../elsewhere/files", "/board/files");  // own, relative
    Link(root_ + "/secret", "/board/own");
    Link("files", "/board/hop");  // own, to an own link
    // Only root can give a link to another user, so the foreign links exist only then. Tests that
    // need them look at others_ and skip otherwise.
    others_ = ::geteuid() == 0;
    if (!others_) return;
    Link(root_ + "/secret", "/board/ra/CONFIG.RA", kNobody);
    Link(root_ + "/elsewhere", "/board/msgs", kNobody);
    Link("ra/CONFIG.RA", "/board/via");  // own, to another user's link
  }
  void TearDown() override { fsys::remove_all(root_); }

  void Put(const std::string& relative, const std::string& bytes) {
    host_.Open(root_ + relative, OpenMode::kCreate)->Write(bytes);
  }
  // A relative target is resolved from the directory the link stands in, not from root_. Without
  // an owner the link belongs to the user running the test.
  void Link(const std::string& target, const std::string& relative,
            std::optional<uid_t> owner = std::nullopt) {
    fsys::create_symlink(target, root_ + relative);
    if (owner) {
      // lchown changes the link itself, where chown would change the file it leads to. A failed
      // ASSERT returns from Link only, and the calling test goes on.
      ASSERT_EQ(::lchown((root_ + relative).c_str(), *owner, *owner), 0);
    }
  }
  // The outcome, and the item a failure names.
  std::string Try(const std::function<std::string()>& action) {
    try {
      return action();
    } catch (const Failure& failure) {
      std::string item = failure.item();
      // The temporary root differs from run to run, so it is cut off and the tables can name the
      // item by a fixed path such as /board/msgs.
      if (item.starts_with(root_)) item.erase(0, root_.size());
      return "error " + std::to_string(failure.number()) + " " + item;
    }
  }
  std::string ReadFrom(const std::string& relative) {
    return ReadAll(*host_.Open(root_ + relative, OpenMode::kRead));
  }

  // It only has to differ from root and from the user running the test, who is root whenever this
  // is used.
  static constexpr uid_t kNobody = 65534;
  std::string root_;
  bool others_ = false;
  PosixHostFiles host_;
};

TEST_F(PosixLinksTest, FollowsOwnLinks) {
  const Step steps[] = {
      {"to a file", [&] { return ReadFrom("/board/own"); }, "root's"},
      {"to a directory elsewhere",
       [&] { return ReadFrom("/board/files/FDB.IDX"); }, "idx"},
      {"to an own link", [&] { return ReadFrom("/board/hop/FDB.IDX"); }, "idx"},
      {"listing through them",
       [&] { return Joined(host_.ListNames(root_ + "/board/hop")); },
       "FDB.IDX"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Try(step.action), step.expected) << step.what;
  }
  // Two links are followed, hop to files and files to ../elsewhere/files, and the answer is the
  // absolute path with neither link nor ".." left in it.
  EXPECT_EQ(host_.FinalTarget(root_ + "/board/hop/FDB.IDX"),
            root_ + "/elsewhere/files/FDB.IDX");
}

// A held directory's files: an own link in its place is walked from the
// held directory, and what a board user puts in place of a file or of the
// directory after the listing leads nowhere else.
TEST_F(PosixLinksTest, AHeldDirectoryOpensOnlyWhatItHolds) {
  fsys::create_directories(root_ + "/board/fdb");
  Put("/board/fdb/FDB.IDX", "listed");
  Put("/board/fdb/LATER.TXT", "file");
  Link("../../secret", "/board/fdb/UP");  // own, relative to the directory
  // Opening a FIFO for reading normally waits for a writer. None ever comes here, so an open that
  // waited would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((root_ + "/board/fdb/FIFO").c_str(), 0600), 0);
  std::unique_ptr<HostDirectory> held =
      host_.OpenDirectory(root_ + "/board/fdb");
  HostFileInfo info;
  // Each call opens the name anew through the same held directory, so what was changed on the disk
  // between two calls can show.
  auto read = [&](const std::string& name) {
    return ReadAll(*held->OpenRead(name, info));
  };
  EXPECT_EQ(Joined(held->ListNames()), "FDB.IDX FIFO LATER.TXT UP");
  const Step steps[] = {
      {"an own link in it, walked from it", [&] { return read("UP"); },
       "root's"},
      {"a FIFO, never waited on", [&] { return read("FIFO"); },
       "error 75 /board/fdb/FIFO"},
      {"held through own links",
       [&] {
         return Joined(host_.OpenDirectory(root_ + "/board/hop")->ListNames());
       },
       "FDB.IDX"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Try(step.action), step.expected) << step.what;
  }
  // The directory moved away and an own link to another put in its place:
  // the files are still the listed directory's.
  fsys::rename(root_ + "/board/fdb", root_ + "/board/moved");
  Link(root_ + "/elsewhere/files", "/board/fdb");
  // The path /board/fdb now leads to a file of the same name holding "idx". Getting "listed" shows
  // that the open went by the held directory and not by its path.
  EXPECT_EQ(Try([&] { return read("FDB.IDX"); }), "listed");
  // Skipping ends the test here, after the checks that need no foreign link have run; it is then
  // reported as skipped.
  if (!others_) GTEST_SKIP() << "another user's links need root to make";
  const Step theirs[] = {
      {"another user's link in it",
       [&] {
         return ReadAll(*host_.OpenDirectory(root_ + "/board/ra")
                             ->OpenRead("CONFIG.RA", info));
       },
       "error 75 /board/ra/CONFIG.RA"},
      {"held through another user's link",
       [&] {
         host_.OpenDirectory(root_ + "/board/msgs");
         return "held";
       },
       "error 75 /board/msgs"},
      {"a file replaced by another user's link after the listing",
       [&] {
         // The directory now stands at /board/moved, so the file is exchanged there. The failure
         // still names it under /board/fdb, the path by which the directory was opened.
         fsys::remove(root_ + "/board/moved/LATER.TXT");
         Link(root_ + "/secret", "/board/moved/LATER.TXT", kNobody);
         return read("LATER.TXT");
       },
       "error 75 /board/fdb/LATER.TXT"},
      {"the directory replaced by another user's link after the listing",
       [&] {
         // Removes the link that took the directory's place, not what it leads to, so that a
         // foreign one can take its name.
         fsys::remove(root_ + "/board/fdb");
         Link(root_ + "/elsewhere/files", "/board/fdb", kNobody);
         return read("FDB.IDX");
       },
       "listed"},
  };
  for (const Step& step : theirs) {
    EXPECT_EQ(Try(step.action), step.expected) << step.what;
  }
  EXPECT_EQ(ReadFrom("/secret"), "root's");
}

TEST_F(PosixLinksTest, RefusesAnotherUsersLinks) {
  if (!others_) GTEST_SKIP() << "another user's links need root to make";
  // The item expected is the link that was refused, not the path asked for: opening
  // /board/msgs/files/FDB.IDX names /board/msgs, and going through the own link /board/via names
  // the foreign one behind it.
  const Step steps[] = {
      {"read", [&] { return ReadFrom("/board/ra/CONFIG.RA"); },
       "error 75 /board/ra/CONFIG.RA"},
      {"append, as to a log",
       [&] {
         host_.Open(root_ + "/board/ra/CONFIG.RA", OpenMode::kAppend);
         return "opened";
       },
       "error 75 /board/ra/CONFIG.RA"},
      {"create",
       [&] {
         // Creating empties an existing file, so following the link would wipe /secret. The last
         // check of this test reads it to show that it was not touched.
         host_.Open(root_ + "/board/ra/CONFIG.RA", OpenMode::kCreate);
         return "opened";
       },
       "error 75 /board/ra/CONFIG.RA"},
      {"a directory part",
       [&] { return ReadFrom("/board/msgs/files/FDB.IDX"); },
       "error 75 /board/msgs"},
      {"new file under a directory part",
       [&] {
         host_.Open(root_ + "/board/msgs/NEW", OpenMode::kCreateExclusive);
         return "opened";
       },
       "error 75 /board/msgs"},
      {"listing",
       [&] { return Joined(host_.ListNames(root_ + "/board/msgs")); },
       "error 75 /board/msgs"},
      {"lock",
       [&] {
         host_.Lock(root_ + "/board/msgs", LockKind::kShared, {});
         return "locked";
       },
       "error 75 /board/msgs"},
      {"reached through an own link", [&] { return ReadFrom("/board/via"); },
       "error 75 /board/ra/CONFIG.RA"},
      {"final target", [&] { return host_.FinalTarget(root_ + "/board/via"); },
       "error 75 /board/ra/CONFIG.RA"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Try(step.action), step.expected) << step.what;
  }
  EXPECT_EQ(ReadFrom("/secret"), "root's");
}

TEST_P(HostFilesTest, ReplacingSweepsLeftoversOfGoneProcessesOnly) {
  HostFiles& host = *host_;
  // Process ids past the kernel's largest are gone for certain.
  const std::string gone = root_ + "/" + ReplacementName("CFG", 999'999'999);
  // The parent process is still running while the test does, so its leftover counts as work in
  // progress and must stay. The third name has a process long gone but belongs to another target,
  // so replacing CFG must leave it too.
  const std::string alive = root_ + "/" + ReplacementName("CFG", getppid());
  const std::string other = root_ + "/" + ReplacementName("OTHER", 999'999'999);
  for (const std::string& path : {gone, alive, other}) {
    host.Open(path, OpenMode::kCreate)->Close();
  }
  ReplaceFile(host, root_ + "/CFG", "text");
  EXPECT_FALSE(host.Stat(gone));
  EXPECT_TRUE(host.Stat(alive));
  EXPECT_TRUE(host.Stat(other));
  {
    // Never committed: when the block ends, its temporary file must vanish and CFG must keep
    // "text". The listing below would show a leftover.
    SafeReplace abandoned(host, root_ + "/CFG");
    abandoned.file().Write("never");
  }
  EXPECT_EQ(Read("CFG"), "text");
  EXPECT_EQ(Joined(host.ListNames(root_)),
            Joined({"CFG", SplitName(alive), SplitName(other)}));
}

// Another program (arj) may replace the new file under its name with its
// own rename: the commit takes what the name then holds, with the replaced
// file's mode, but only a plain file reached through no link.
TEST_P(HostFilesTest, AReopenedReplacementCommitsOnlyAPlainFile) {
  if (GetParam() != HostKind::kPosix) GTEST_SKIP() << "links and FIFOs";
  const std::string target = root_ + "/CFG";
  const std::string theirs = root_ + "/THEIRS";
  struct Case {
    const char* label;
    // Plays the other program: it gets the temporary file's path and changes what stands there
    // before Reopen looks.
    std::function<void(const std::string& name)> put;
    // Also tells whether the commit must succeed: "new" means it does, "old" means that Reopen or
    // Commit must fail.
    const char* target_after;
  };
  const Case cases[] = {
      {"a file renamed over it",
       [&](const std::string& name) {
         // The stream is a temporary and closes at the end of the statement, so the text is in the
         // file before the rename.
         std::ofstream(theirs) << "new";
         fsys::rename(theirs, name);
       },
       "new"},
      {"a link",
       [&](const std::string& name) {
         std::ofstream(theirs) << "elsewhere";
         fsys::remove(name);
         fsys::create_symlink(theirs, name);
       },
       "old"},
      {"a FIFO",
       [&](const std::string& name) {
         fsys::remove(name);
         ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
       },
       "old"},
      {"nothing", [&](const std::string& name) { fsys::remove(name); }, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from the same contents and mode, since the first one leaves "new" behind.
    std::ofstream(target) << "old";
    fsys::permissions(target, static_cast<fsys::perms>(0640));
    bool committed = true;
    try {
      // Lives inside the try block, so its cleanup is over before the checks below, whether or not
      // it failed.
      SafeReplace replace(*host_, target);
      c.put(replace.temporary_path());
      // The rename put a different file under the name, so a handle opened earlier would still
      // refer to the old one. Commit needs this step to take the new contents.
      replace.Reopen();
      replace.Commit();
    } catch (const Failure&) {
      committed = false;
    }
    EXPECT_EQ(committed, std::string(c.target_after) == "new");
    EXPECT_EQ(Read("CFG"), c.target_after);
    // The file renamed in was made with the stream's default mode, so 0640 here shows that the
    // mode was carried over from the replaced file.
    EXPECT_EQ(fsys::status(target).permissions(),
              static_cast<fsys::perms>(0640));
    std::error_code ignored;
    fsys::remove(theirs, ignored);
    // Only the target is left, so the temporary name is gone in each case, even where a link or a
    // FIFO had taken it.
    EXPECT_EQ(Joined(host_->ListNames(root_)), Joined({"CFG"}));
  }
}

}  // namespace
}  // namespace velkorin::dos
