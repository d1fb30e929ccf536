#include "platform/archivers/zip/zip_writer.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/archivers/pool/worker_pool.h"
#include "platform/archivers/zip/zip_reader.h"
#include "platform/host/host_files.h"
#include "platform/host/memory_host_files.h"
#include "tests/platform/archivers/archive_test_support.h"
#include "tests/support/hostile_archives.h"

namespace velkorin::archivers {
namespace {

using namespace velkorin::archivers::testing;

class ZipWriterTest : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::string& bytes) {
    WriteBytes(dir_ / ("src/" + name), bytes);
    return dir_ / ("src/" + name);
  }
  void Update(const std::vector<ZipSource>& sources,
              const ZipOptions& options) {
    UpdateZipArchive(host_, archive_, sources, options,
                     [this](std::string_view text) { shown_ += text; });
  }
  // The entry as unzip extracts it with the password.
  std::string Extracted(const std::string& name, const std::string& password) {
    return Shell("unzip -p -P " + Quoted(password) + " " + archive_ + " " +
                 name + " 2>/dev/null")
        .output;
  }

  dos::PosixHostFiles host_;
  TemporaryDirectory dir_;
  std::string archive_ = dir_ / "bak/03-14-RA.BAK";
  std::string shown_;
};

struct ReadableCase {
  const char* label;
  std::string password;
  std::size_t size;
  int threads;
};

TEST_F(ZipWriterTest, ArchivesPassUnzipAnd7zAndExtractIdentical) {
  const ReadableCase cases[] = {
      {"empty file", "secret", 0, 1},
      {"small text", "secret", 3000, 1},
      // Several chunks deflated at once and joined.
      {"chunks in parallel", "Night0wl", 3'500'000, 4},
      // Under two chunks: cut evenly among the threads.
      {"a middling file cut among the threads", "Night0wl", 300'000, 4},
      {"password with code page 437 letters", "\x82t\xe9", 50'000, 2},
  };
  fsys::create_directories(dir_ / "bak");
  for (const ReadableCase& c : cases) {
    SCOPED_TRACE(c.label);
    fsys::remove(archive_);
    const std::string text = MakeText(c.size, 7);
    const std::string noise = MakeNoise(c.size / 3, 8);
    ZipOptions options;
    options.password = c.password;
    options.threads = c.threads;
    options.chunk_size = 256 * 1024;
    Update({{Put("MSGTXT.BBS", text), "MSGTXT.BBS"},
            {Put("USERS.BBS", noise), "USERS.BBS"}},
           options);
    const std::string pw = Quoted(c.password);
    ShellResult unzip = Shell("unzip -t -P " + pw + " " + archive_);
    EXPECT_EQ(unzip.exit_code, 0) << unzip.output;
    EXPECT_EQ(Extracted("MSGTXT.BBS", c.password), text);
    EXPECT_EQ(Extracted("USERS.BBS", c.password), noise);
    EXPECT_NE(Shell("unzip -t -P wrong " + archive_).exit_code, 0);
    if (static_cast<unsigned char>(c.password[0]) < 128) {
      ShellResult seven = Shell("7z t -p" + pw + " " + archive_);
      EXPECT_EQ(seven.exit_code, 0) << seven.output;
      EXPECT_NE(Shell("7z t -pwrong " + archive_).exit_code, 0);
    }
  }
}

TEST_F(ZipWriterTest, HeadersAreThoseOfPkzip2) {
  const std::string path = Put("CONFIG.RA", MakeText(5000, 1));
  chmod(path.c_str(), 0444);
  // 7 March 2024, 02:00:02 local time.
  std::tm when{};
  when.tm_year = 124;
  when.tm_mon = 2;
  when.tm_mday = 7;
  when.tm_hour = 2;
  when.tm_sec = 2;
  when.tm_isdst = -1;
  const timeval times[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
  fsys::create_directories(dir_ / "bak");
  ZipOptions options;
  options.password = "pw";
  Update({{path, "CONFIG.RA"}}, options);

  const std::string info = Shell("zipinfo -v " + archive_).output;
  for (const char* field : {
           "file system or operating system of origin:      MS-DOS",
           "version of encoding software:                   2.0",
           "minimum file system compatibility required:     MS-DOS",
           "minimum software version required to extract:   2.0",
           "compression method:                             deflated",
           "compression sub-type (deflation):               maximum",
           "file security status:                           encrypted",
           "extended local header:                          no",
           "file last modified on (DOS date/time):          2024 Mar 7 "
           "02:00:02",
           "length of extra field:                          0 bytes",
           "MS-DOS file attributes (21 hex):                rdo arc",
       }) {
    EXPECT_NE(info.find(field), std::string::npos) << field << "\n" << info;
  }
  // The local header: version 2.0, encrypted, no data descriptor, no UTF-8
  // flag, no extra field.
  const std::string bytes = ReadBytes(archive_);
  ASSERT_GT(bytes.size(), 30u);
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) |
           static_cast<unsigned char>(bytes[at + 1]) << 8;
  };
  EXPECT_EQ(u16(4), 20);
  EXPECT_EQ(u16(6) & 0x0809, 0x0001);
  EXPECT_EQ(u16(28), 0);
  EXPECT_EQ(bytes.substr(30, 9), "CONFIG.RA");
}

TEST_F(ZipWriterTest, UpdateReplacesAnEntryAndCopiesTheOthersAsTheyAre) {
  fsys::create_directories(dir_ / "bak");
  ZipOptions options;
  options.password = "pw";
  Update({{Put("FILES.RA", MakeText(20000, 1)), "FILES.RA"},
          {Put("CONFIG.RA", "old config"), "CONFIG.RA"},
          {Put("LIMITS.RA", MakeText(9000, 2)), "LIMITS.RA"}},
         options);
  const std::string before = ReadBytes(archive_);
  Update({{Put("config.ra", "the new config"), "CONFIG.RA"},
          {Put("MODEM.RA", "modem"), "MODEM.RA"}},
         options);

  EXPECT_EQ(Shell("unzip -t -P pw " + archive_).exit_code, 0);
  EXPECT_EQ(Extracted("CONFIG.RA", "pw"), "the new config");
  EXPECT_EQ(Extracted("MODEM.RA", "pw"), "modem");
  EXPECT_EQ(Shell("unzip -Z1 " + archive_).output,
            "FILES.RA\nCONFIG.RA\nLIMITS.RA\nMODEM.RA\n");
  // FILES.RA was not compressed again: its local record is byte for byte
  // the old one (a fresh encryption header would differ), copied after the
  // entries the update wrote.
  const std::string after = ReadBytes(archive_);
  const std::size_t files_end = before.find("PK\x03\x04", 4);
  ASSERT_NE(files_end, std::string::npos);
  EXPECT_NE(after.find(before.substr(0, files_end)), std::string::npos);
  EXPECT_NE(shown_.find("Updating: CONFIG.RA  Deflating"), std::string::npos);
  EXPECT_NE(shown_.find("  Adding: MODEM.RA  Deflating ("), std::string::npos);
}

// Names with code page 437 letters (bytes of 128 and up), as a board may
// hold them: an archive that holds one takes updates, the entry carried or
// replaced, and stays sound for unzip and 7-Zip, each name byte for byte.
TEST_F(ZipWriterTest, NamesAbove127AreKeptThroughUpdates) {
  const std::string names[] = {"M\x9aLL.TXT", "\x80\xff.RA", "CAF\x82.BBS"};
  fsys::create_directories(dir_ / "bak");
  ZipOptions options;
  options.password = "pw";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    fsys::remove(archive_);
    Update({{Put(name, MakeText(2000, 4)), name}}, options);
    Update({{Put("OTHER.TXT", "other"), "OTHER.TXT"}}, options);
    Update({{Put(name, "replaced"), name}}, options);
    auto file = host_.Open(archive_, dos::OpenMode::kRead);
    auto contents = ReadArchiveContents(*file, file->Size(), true);
    ASSERT_TRUE(contents.value) << contents.problem;
    std::vector<std::string> held;
    for (std::size_t i = 0; i < contents.value->size(); ++i) {
      held.push_back(contents.value->Entry(i).entry.name);
    }
    EXPECT_EQ(held, (std::vector<std::string>{name, "OTHER.TXT"}));
    ShellResult unzip = Shell("unzip -tq -P pw " + archive_);
    EXPECT_EQ(unzip.exit_code, 0) << unzip.output;
    ShellResult seven = Shell("7z t -ppw " + archive_);
    EXPECT_EQ(seven.exit_code, 0) << seven.output;
  }
}

TEST_F(ZipWriterTest, SmallFilesMadeAtOnceAreWrittenInTheirOrder) {
  fsys::create_directories(dir_ / "bak");
  ZipOptions options;
  options.password = "pw";
  options.threads = 4;
  Update({{Put("F0000050.TXT", "old fifty"), "F0000050.TXT"},
          {Put("OLD.DAT", "kept as it is"), "OLD.DAT"}},
         options);
  // 300 small files of one add, a large one among them, and one that
  // replaces an old entry in its place.
  std::vector<ZipSource> sources;
  std::string names = "F0000050.TXT\nOLD.DAT\n";
  std::string expected = "";
  std::string replaced;
  for (int i = 1; i <= 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.TXT", i);
    const std::string bytes =
        i == 150 ? MakeText(400'000, i) : MakeText(50 + (i * 7919) % 20'000, i);
    sources.push_back({Put(name, bytes), name});
    if (i == 50) {
      replaced = bytes;
    } else {
      names += std::string(name) + "\n";
      expected += bytes;
    }
  }
  Update(sources, options);
  EXPECT_EQ(Shell("unzip -t -P pw " + archive_).exit_code, 0);
  EXPECT_EQ(Shell("unzip -Z1 " + archive_).output, names);
  EXPECT_EQ(Shell("unzip -p -P pw " + archive_ + " 2>/dev/null").output,
            replaced + "kept as it is" + expected);

  // A file that cannot be read fails the add, however far ahead it was
  // made: the first such in the order is named, the archive is unchanged.
  const std::string before = ReadBytes(archive_);
  sources[200].host_path = dir_ / "src/GONE1.TXT";
  sources[260].host_path = dir_ / "src/GONE2.TXT";
  try {
    Update(sources, options);
    ADD_FAILURE() << "no failure";
  } catch (const ZipFailure& failure) {
    EXPECT_EQ(failure.exit_code(), kZipCannotReadSource);
    EXPECT_EQ(failure.message(),
              "can't read F0000201.TXT: No such file or directory");
  }
  EXPECT_EQ(ReadBytes(archive_), before);
  EXPECT_EQ(Listing(dir_ / "bak"), "03-14-RA.BAK\n");
}

// One update held across several adds (a stage): the archive on disk stays
// as it was until Commit, which leaves one archive with every add in it,
// replacements in their places; an update dropped without Commit leaves the
// archive as it was and no new file.
TEST_F(ZipWriterTest, HeldUpdateTakesTheNameOnlyAtCommit) {
  fsys::create_directories(dir_ / "bak");
  ZipOptions options;
  options.password = "pw";
  Update({{Put("FILES.RA", MakeText(20000, 1)), "FILES.RA"},
          {Put("CONFIG.RA", "old config"), "CONFIG.RA"}},
         options);
  const std::string before = ReadBytes(archive_);
  {
    ZipUpdate dropped(host_, archive_);
    dropped.Add({{Put("CONFIG.RA", "dropped"), "CONFIG.RA"}}, options, nullptr);
  }
  EXPECT_EQ(ReadBytes(archive_), before);
  EXPECT_EQ(Listing(dir_ / "bak"), "03-14-RA.BAK\n");

  ZipUpdate update(host_, archive_);
  update.Add({{Put("CONFIG.RA", "new config"), "CONFIG.RA"}}, options, nullptr);
  update.Add({{Put("MODEM.RA", "modem"), "MODEM.RA"}}, options, nullptr);
  update.Add({{Put("LIMITS.RA", MakeText(9000, 2)), "LIMITS.RA"}}, options,
             nullptr);
  EXPECT_EQ(ReadBytes(archive_), before);
  update.Commit();
  EXPECT_EQ(Shell("unzip -t -P pw " + archive_).exit_code, 0);
  EXPECT_EQ(Shell("unzip -Z1 " + archive_).output,
            "FILES.RA\nCONFIG.RA\nMODEM.RA\nLIMITS.RA\n");
  EXPECT_EQ(Extracted("CONFIG.RA", "pw"), "new config");
  EXPECT_EQ(Listing(dir_ / "bak"), "03-14-RA.BAK\n");
}

// Adds that overlap (an add returning with its small files still on the
// pool, written at the next add or at Commit) write the very archive that
// adds waiting for their files write: the entries in the adds' order in the
// file and in the directory, a large file among them; the progress of all
// but the last add's small files comes out, in order. One dropped with its
// small files on the pool leaves the archive as it was.
TEST_F(ZipWriterTest, OverlappingAddsWriteWhatWaitingAddsWrite) {
  fsys::create_directories(dir_ / "bak");
  Update({{Put("FILES.RA", MakeText(20000, 1)), "FILES.RA"},
          {Put("MODEM.RA", "old modem"), "MODEM.RA"}},
         ZipOptions());
  const std::string before = ReadBytes(archive_);
  std::vector<std::vector<ZipSource>> adds = {
      {{Put("CONFIG.RA", MakeText(3000, 2)), "CONFIG.RA"}},
      {{Put("MODEM.RA", "new modem"), "MODEM.RA"},
       {Put("EVENTS.RA", MakeText(900, 3)), "EVENTS.RA"}},
      {{Put("MSGTXT.BBS", MakeText(600000, 4)), "MSGTXT.BBS"},
       {Put("MSGIDX.BBS", MakeText(5000, 5)), "MSGIDX.BBS"}},
      {{Put("LASTREAD.BBS", MakeText(700, 6)), "LASTREAD.BBS"}}};
  for (int i = 0; i < 40; ++i) {
    const std::string name = "F" + std::to_string(i) + ".TXT";
    adds[1].push_back({Put(name, MakeText(1000 + 97 * i, 10 + i)), name});
  }
  std::string archives[2];
  std::string progress[2];
  for (const bool overlap : {false, true}) {
    WriteBytes(archive_, before);
    ZipUpdate update(host_, archive_);
    if (overlap) update.OverlapAdds();
    for (const auto& sources : adds) {
      update.Add(sources, ZipOptions(),
                 [&](std::string_view text) { progress[overlap] += text; });
    }
    update.Commit();
    archives[overlap] = ReadBytes(archive_);
  }
  EXPECT_EQ(archives[1], archives[0]);
  EXPECT_EQ(Shell("unzip -t " + archive_).exit_code, 0);
  ASSERT_LT(progress[1].size(), progress[0].size());
  EXPECT_EQ(progress[0].substr(0, progress[1].size()), progress[1]);
  const std::string last = progress[0].substr(progress[1].size());
  EXPECT_EQ(last.rfind("  Adding: LASTREAD.BBS  Deflating", 0), 0u) << last;
  EXPECT_EQ(last.find("\r\n"), last.size() - 2) << last;

  WriteBytes(archive_, before);
  {
    ZipUpdate dropped(host_, archive_);
    dropped.OverlapAdds();
    dropped.Add(adds[1], ZipOptions(), nullptr);
  }
  EXPECT_EQ(ReadBytes(archive_), before);
  EXPECT_EQ(Listing(dir_ / "bak"), "03-14-RA.BAK\n");
}

// A board that rewrites a file in place while it is archived: the file is
// given one byte changed, at its middle, as it is read the second time through
// an open handle (the deflating after the scan), as often as `rewrites` says.
template <typename Host>
class Rewriting : public Host {
 public:
  Rewriting(std::string path, int rewrites)
      : path_(std::move(path)), rewrites_(rewrites) {}
  std::unique_ptr<dos::File> Open(const std::string& path, dos::OpenMode mode,
                                  unsigned permissions) override {
    auto file = Host::Open(path, mode, permissions);
    if (path != path_ || mode != dos::OpenMode::kRead) return file;
    return std::make_unique<RewritingFile>(std::move(file), *this);
  }
  std::string bytes() {
    auto file = Host::Open(path_, dos::OpenMode::kRead, 0);
    std::string bytes(file->Size(), '\0');
    bytes.resize(file->ReadAt(0, bytes.data(), bytes.size()));
    return bytes;
  }

 private:
  class RewritingFile : public dos::File {
   public:
    RewritingFile(std::unique_ptr<dos::File> file, Rewriting& host)
        : file_(std::move(file)), host_(host) {}
    std::size_t ReadAt(std::uint64_t offset, char* data,
                       std::size_t size) override {
      if (offset == 0 && ++reads_from_start_ == 2 && host_.rewrites_ > 0) {
        --host_.rewrites_;
        std::string bytes = host_.bytes();
        const std::size_t middle = bytes.size() / 2;
        host_.Host::Open(host_.path_, dos::OpenMode::kUpdate, 0)
            ->WriteAt(middle, std::string(1, bytes[middle] ^ 1));
      }
      return file_->ReadAt(offset, data, size);
    }
    std::size_t Read(char* d, std::size_t n) override {
      return file_->Read(d, n);
    }
    void Write(std::string_view d) override { file_->Write(d); }
    void WriteAt(std::uint64_t o, std::string_view d) override {
      file_->WriteAt(o, d);
    }
    std::uint64_t CopyRangeFrom(dos::File& f, std::uint64_t o,
                                std::uint64_t n) override {
      return file_->CopyRangeFrom(f, o, n);
    }
    dos::HostFileInfo Info() override { return file_->Info(); }
    void SetOwnerAndMode(unsigned o, unsigned g, unsigned m) override {
      file_->SetOwnerAndMode(o, g, m);
    }
    void SetModified(std::time_t t) override { file_->SetModified(t); }
    std::uint64_t Size() override { return file_->Size(); }
    void Seek(std::uint64_t o) override { file_->Seek(o); }
    void Truncate(std::uint64_t n) override { file_->Truncate(n); }
    void Sync() override { file_->Sync(); }
    void DropCached(std::uint64_t o, std::uint64_t n) override {
      file_->DropCached(o, n);
    }
    void Close() override { file_->Close(); }
    const std::string& host_path() const override { return file_->host_path(); }

   private:
    std::unique_ptr<dos::File> file_;
    Rewriting& host_;
    int reads_from_start_ = 0;
  };

  std::string path_;
  int rewrites_;
};
using RewritingHost = Rewriting<dos::PosixHostFiles>;

// A file rewritten while it is deflated is read and written once more, over
// what the first try wrote, so the archive holds one whole entry of its new
// bytes; rewritten on every read, it is archived from one copy (which the
// caller is told of), and the entry holds the copy's bytes, whose CRC it
// gives.
TEST_F(ZipWriterTest, FileRewrittenWhileReadIsTriedOnceMore) {
  fsys::create_directories(dir_ / "bak");
  ZipOptions options;
  options.password = "pw";
  options.threads = 2;
  const std::string path = Put("MSGTXT.BBS", MakeText(400'000, 1));
  const std::vector<ZipSource> sources = {
      {Put("CONFIG.RA", "config"), "CONFIG.RA"},
      {path, "MSGTXT.BBS"},
      {Put("USERS.BBS", MakeText(300'000, 2)), "USERS.BBS"}};

  RewritingHost once(path, 1);
  UpdateZipArchive(once, archive_, sources, options, nullptr);
  const ShellResult test = Shell("unzip -t -P pw " + archive_ + " 2>&1");
  EXPECT_EQ(test.exit_code, 0) << test.output;
  EXPECT_EQ(test.output.find("extra bytes"), std::string::npos) << test.output;
  EXPECT_EQ(Shell("unzip -Z1 " + archive_).output,
            "CONFIG.RA\nMSGTXT.BBS\nUSERS.BBS\n");
  EXPECT_EQ(Extracted("MSGTXT.BBS", "pw"), once.bytes());
  EXPECT_NE(once.bytes(), MakeText(400'000, 1));
  // Nothing of the first try is left: the archive is as long as one made
  // of the new bytes at the first try.
  const std::string archive = archive_;
  archive_ = dir_ / "bak/REFERENCE.ZIP";
  Update(sources, options);
  EXPECT_EQ(fsys::file_size(archive), fsys::file_size(archive_));
  fsys::remove(archive_);
  archive_ = archive;

  fsys::remove(archive_);
  RewritingHost always(path, 1000);
  std::vector<std::string> copied;
  options.archived_from_copy = [&](const ZipSource& source) {
    copied.push_back(source.entry_name + " " + source.host_path);
  };
  UpdateZipArchive(always, archive_, sources, options, nullptr);
  EXPECT_EQ(copied, std::vector<std::string>{"MSGTXT.BBS " + path});
  const ShellResult again = Shell("unzip -t -P pw " + archive_ + " 2>&1");
  EXPECT_EQ(again.exit_code, 0) << again.output;
  EXPECT_EQ(Shell("unzip -Z1 " + archive_).output,
            "CONFIG.RA\nMSGTXT.BBS\nUSERS.BBS\n");
  EXPECT_EQ(Extracted("MSGTXT.BBS", "pw"), always.bytes());
  EXPECT_EQ(Listing(dir_ / "bak"), "03-14-RA.BAK\n");
}

// A large file rewritten while it is deflated: the stretches of the first
// try, read back as they were written, are dropped, whatever they found in
// the bytes the second try writes over them; the entry holds the new bytes.
TEST_F(ZipWriterTest, LargeFileRewrittenWhileReadDropsTheFirstTrysStretches) {
  fsys::create_directories(dir_ / "bak");
  ZipOptions options;
  options.password = "pw";
  options.threads = 2;
  const std::string path = Put("MSGTXT.BBS", MakeText(3'500'000, 1));
  RewritingHost once(path, 1);
  UpdateZipArchive(once, archive_, {{path, "MSGTXT.BBS"}}, options, nullptr);
  const ShellResult test = Shell("unzip -t -P pw " + archive_ + " 2>&1");
  EXPECT_EQ(test.exit_code, 0) << test.output;
  EXPECT_EQ(Extracted("MSGTXT.BBS", "pw"), once.bytes());
  EXPECT_NE(once.bytes(), MakeText(3'500'000, 1));
}

// No room for the copy of a file that keeps changing is a full disk, and
// the old archive stays as it was.
TEST(ZipWriterCopyTest, NoRoomForTheCopyOfAChangingFileIsADiskFull) {
  Rewriting<dos::MemoryHostFiles> host("/bbs/MSGTXT.BBS", 1000);
  host.AddFile("/bbs/MSGTXT.BBS", MakeText(400'000, 1));
  host.AddDirectory("/bak");
  UpdateZipArchive(host, "/bak/03-14-RA.BAK",
                   {{"/bbs/MSGTXT.BBS", "MSGTXT.BBS"}}, {}, nullptr);
  const std::string before = host.Contents("/bak/03-14-RA.BAK");
  // Room for the two tries of the archive's new file, not for the copy.
  host.SetBytesUntilDiskFull(2 * before.size() + 200'000);
  try {
    UpdateZipArchive(host, "/bak/03-14-RA.BAK",
                     {{"/bbs/MSGTXT.BBS", "MSGTXT.BBS"}}, {}, nullptr);
    ADD_FAILURE() << "no failure";
  } catch (const ZipFailure& failure) {
    EXPECT_EQ(failure.exit_code(), kZipDiskFull);
    EXPECT_EQ(failure.number(), ErrDiskFull);
    EXPECT_EQ(failure.message(),
              "no room for a copy of MSGTXT.BBS in /bak: No space left on "
              "device");
  }
  EXPECT_EQ(host.Contents("/bak/03-14-RA.BAK"), before);
  EXPECT_EQ(host.ListNames("/bak"), std::vector<std::string>{"03-14-RA.BAK"});
}

// Past 65,535 entries the archive ends with ZIP64 records, which unzip and
// 7-Zip read and the next update reads too; below, it stays classic.
TEST_F(ZipWriterTest, PastTheClassicEntryLimitTheEndIsZip64) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 65535; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.TXT", i);
    files.emplace_back(name, "");
  }
  WriteBytes(archive_, velkorin::testing::hostile::Plain(files));
  Update({{Put("F0000007.TXT", "seven"), "F0000007.TXT"}}, {});
  EXPECT_EQ(ReadBytes(archive_).find("PK\x06\x06"), std::string::npos);
  Update({{Put("CONFIG.RA", "config"), "CONFIG.RA"}}, {});
  EXPECT_NE(ReadBytes(archive_).find("PK\x06\x06"), std::string::npos);
  Update({{Put("MODEM.RA", "modem"), "MODEM.RA"}}, {});
  ShellResult unzip = Shell("unzip -tqq " + archive_);
  EXPECT_EQ(unzip.exit_code, 0) << unzip.output.substr(0, 500);
  ShellResult seven = Shell("7z t " + archive_ + " | tail -3");
  EXPECT_EQ(seven.exit_code, 0) << seven.output;
  EXPECT_EQ(Extracted("F0000007.TXT", ""), "seven");
  EXPECT_EQ(Extracted("MODEM.RA", ""), "modem");
  EXPECT_EQ(Shell("unzip -Z1 " + archive_ + " | wc -l").output, "65537\n");
}

TEST_F(ZipWriterTest, LargeFileDeflatedInParallelChunks) {
  // 8 MB in pieces of 256 KiB or more on four threads or more.
  const std::string text = MakeText(8'000'000, 3);
  const std::string path = Put("MSGTXT.BBS", text);
  fsys::create_directories(dir_ / "bak");
  ZipOptions options;
  options.password = "pw";
  options.threads = std::max(4, UsableCores());
  Update({{path, "MSGTXT.BBS"}}, options);
  EXPECT_EQ(Shell("7z t -ppw " + archive_).exit_code, 0);
  EXPECT_EQ(Extracted("MSGTXT.BBS", "pw"), text);
  // Cut into pieces for many threads, each deflated without the bytes
  // before it, it is not larger than in the 4 MiB pieces of one thread by
  // more than some hundred bytes a piece (there are at most 31 of them).
  const std::string single = dir_ / "bak/SINGLE.ZIP";
  options.threads = 1;
  UpdateZipArchive(host_, single, {{path, "MSGTXT.BBS"}}, options, nullptr);
  EXPECT_LT(fsys::file_size(archive_), fsys::file_size(single) + 1024 * 31);
}

}  // namespace
}  // namespace velkorin::archivers
