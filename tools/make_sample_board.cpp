// Writes a small sample RA board: the system files, the user base, the
// Hudson message base, a file database with its IDX, HDR and TXT
// directories, an empty backup directory and a VELKORIN.CFG (CR LF, the
// password scrambled) that names them all as drive C:.
//
//   make_sample_board DIR [--format ZIP|ARJ] [--password TEXT]
//                         [--key-line TEXT] [--scanner COMMAND] [--no-config]
//
// DIR is meant to be drive C: (VELKORIN_DRIVES="C=DIR"); velkorin is then
// started in DIR, where VELKORIN.CFG lies.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/configuration.h"
#include "common/scramble.h"

namespace {

namespace fsys = std::filesystem;

// An empty dir means that no DIR was given, which main refuses. The other defaults stand for
// options left out, and their text goes into the configuration as typed.
struct Options {
  fsys::path dir;
  std::string format = "ZIP";
  std::string password = "Nightly1";
  std::string key_line = "VELKOR0017";
  std::string scanner = "OFF";
  bool config = true;
};

// A small deterministic byte generator, so every board is the same.
class Bytes {
 public:
  // The product wraps modulo 2^32. A state of zero would make Next return zeros for good, since
  // shifts and XOR keep it zero; the 1 added saves seed 0 from that.
  explicit Bytes(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint8_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<std::uint8_t>(state_);
  }

 private:
  std::uint32_t state_;
};

// A Pascal string field of fixed width: length byte, text, zero padding.
void AppendField(std::string& out, std::string_view text, std::size_t width) {
  // The field takes width + 1 bytes whatever the text, so records keep a fixed size: "CONFIG.RA"
  // at width 12 gives the byte 9, nine letters and three zeros, 13 bytes in all.
  std::string field(width + 1, '\0');
  // Longer text is cut to the width. The length must fit one byte, so width may not pass 255.
  std::size_t n = std::min(text.size(), width);
  field[0] = static_cast<char>(n);
  field.replace(1, n, text.substr(0, n));
  out += field;
}

// Each call starts a new generator, so equal seeds give equal bytes; callers step their seeds to
// keep the blocks different.
void AppendBinary(std::string& out, std::size_t count, std::uint32_t seed) {
  Bytes bytes(seed);
  for (std::size_t i = 0; i < count; ++i)
    out += static_cast<char>(bytes.Next());
}

// An existing file is replaced. A failed open also ends in the throw, because the write leaves the
// stream in its failed state; main turns it into exit code 1.
void WriteFile(const fsys::path& path, const std::string& bytes) {
  fsys::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// MakeMessageBase picks names with % 5, so a change in the number of names must be made there too.
const char* const kUsers[] = {"Sysop", "Ann Keller", "Bob Marsh", "Carla Voss",
                              "Dieter Lang"};

void MakeSystemFiles(const fsys::path& ra) {
  const char* const names[] = {
      "CONFIG.RA",   "FILES.RA", "FGROUPS.RA",  "MESSAGES.RA", "MGROUPS.RA",
      "PROTOCOL.RA", "MODEM.RA", "LANGUAGE.RA", "LIMITS.RA",   "EVENTS.RA"};
  std::uint32_t seed = 1;
  for (const char* name : names) {
    std::string bytes;
    bytes += '\x02';  // record version
    AppendField(bytes, "Velkorin Sample BBS", 40);
    AppendField(bytes, name, 12);
    AppendField(bytes, "C:\\RA\\", 60);
    // The filler grows with the seed, so the files differ in size: CONFIG.RA has 116 bytes of
    // fields and 237 of filler, EVENTS.RA 116 and 570.
    AppendBinary(bytes, 200 + 37 * seed, seed);
    WriteFile(ra / name, bytes);
    ++seed;
  }
}

// The three files hold one record per user in the same order, of 158, 8 and 64 bytes.
void MakeUserBase(const fsys::path& dir) {
  std::string users, index, extra;
  std::uint32_t seed = 100;
  for (const char* user : kUsers) {
    AppendField(users, user, 35);
    AppendField(users, "Springfield", 25);
    AppendBinary(users, 96, seed);
    index += static_cast<char>(seed & 0xff);
    index += static_cast<char>(std::strlen(user));
    AppendBinary(index, 6, seed + 1);
    AppendBinary(extra, 64, seed + 2);
    // Each user takes three seeds, for the user, index and extra filler, so the next one starts
    // three further on.
    seed += 3;
  }
  WriteFile(dir / "USERS.BBS", users);
  WriteFile(dir / "USERSIDX.BBS", index);
  WriteFile(dir / "USERSXI.BBS", extra);
}

void MakeMessageBase(const fsys::path& dir) {
  const char* const texts[] = {
      "Welcome to the board! Read the bulletins first.",
      "The file areas were sorted last weekend.",
      "Nightly backups run at two in the morning.",
  };
  std::string text, headers, index, to_index, info, netmail, lastread;
  int number = 1;
  for (const char* t : texts) {
    AppendField(text, t, 255);
    // Message 1 gets Ann Keller here and Bob Marsh in the next field; the remainder keeps the
    // index inside kUsers.
    AppendField(headers, kUsers[number % 5], 35);
    AppendField(headers, kUsers[(number + 1) % 5], 35);
    AppendField(headers, "Hello", 72);
    AppendBinary(headers, 40, 200 + number);
    // An index entry is three bytes: the number, a zero and a one. The number has a single byte,
    // so this holds up to 255 messages.
    index += static_cast<char>(number);
    index += '\0';
    index += '\x01';
    // This must be the same name as the second one in the header, so that both files agree on the
    // message.
    AppendField(to_index, kUsers[(number + 1) % 5], 35);
    ++number;
  }
  AppendBinary(info, 406, 300);
  AppendField(netmail, "No netmail waiting", 40);
  AppendBinary(lastread, 5 * 400, 301);
  WriteFile(dir / "MSGTXT.BBS", text);
  WriteFile(dir / "MSGHDR.BBS", headers);
  WriteFile(dir / "MSGIDX.BBS", index);
  WriteFile(dir / "MSGTOIDX.BBS", to_index);
  WriteFile(dir / "MSGINFO.BBS", info);
  WriteFile(dir / "NETMAIL.BBS", netmail);
  WriteFile(dir / "LASTREAD.BBS", lastread);
}

void MakeFileDatabase(const fsys::path& dir) {
  const char* const areas[] = {"FDB001", "FDB002", "FDB003"};
  std::uint32_t seed = 400;
  for (const char* area : areas) {
    std::string idx, hdr, txt;
    AppendBinary(idx, 64, seed);
    AppendField(hdr, "PKZ204G.EXE", 12);
    AppendBinary(hdr, 80, seed + 1);
    txt += "PKZIP 2.04g - the archiver\r\n";
    txt += "Uploaded by the Sysop\r\n";
    // The three files of an area share its name and differ in directory and extension; WriteFile
    // creates the directories.
    WriteFile(dir / "IDX" / (std::string(area) + ".IDX"), idx);
    WriteFile(dir / "HDR" / (std::string(area) + ".HDR"), hdr);
    WriteFile(dir / "TXT" / (std::string(area) + ".TXT"), txt);
    seed += 2;
  }
}

// These paths must match the places main writes to, with DIR standing for C:\; a directory moved
// in one must be moved in the other.
void MakeConfiguration(const Options& options) {
  velkorin::Configuration config;
  config.RaPath = "C:\\RA";
  config.FileBasePath = "C:\\RA\\FILES";
  config.MessageBasePath = "C:\\RA\\MSGS";
  config.UserBasePath = "C:\\RA";
  config.BackupPath = "C:\\BACKUP";
  config.LogFilePath = "C:\\RA\\VELKORIN.LOG";
  config.ArchiveFormat = options.format;
  config.ScannerCommand = options.scanner;
  // The shift comes from the key line, so the password must be scrambled with the same key line
  // that is stored below.
  config.PacketPassword = velkorin::ScramblePassword(
      options.password, velkorin::EditorScrambleShift(options.key_line));
  config.KeyLine = options.key_line;
  WriteFile(options.dir / velkorin::kConfigurationFileName,
            velkorin::ConfigurationText(config));
  // As velkconf makes it: the password in it is only scrambled.
  fsys::permissions(options.dir / velkorin::kConfigurationFileName,
                    fsys::perms::owner_read | fsys::perms::owner_write);
}

int Usage() {
  std::cerr << "usage: make_sample_board DIR [--format ZIP|ARJ] "
               "[--password TEXT] [--key-line TEXT] [--scanner COMMAND] "
               "[--no-config]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and moves i past it, so the loop doesn't read
    // it again. It returns false when the option comes last; a value may itself begin with a dash.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    bool ok = true;
    if (a == "--format") {
      ok = value(options.format);
    } else if (a == "--password") {
      ok = value(options.password);
    } else if (a == "--key-line") {
      ok = value(options.key_line);
    } else if (a == "--scanner") {
      ok = value(options.scanner);
    } else if (a == "--no-config") {
      options.config = false;
    } else if (!a.empty() && a[0] != '-' && options.dir.empty()) {
      // Only the first plain argument becomes DIR; a second one falls through to the usage
      // message.
      options.dir = a;
    } else {
      ok = false;
    }
    // Arguments are all checked before anything is written, so a usage error leaves the disk
    // untouched.
    if (!ok) return Usage();
  }
  if (options.dir.empty()) return Usage();
  try {
    fsys::path ra = options.dir / "RA";
    MakeSystemFiles(ra);
    MakeUserBase(ra);
    MakeMessageBase(ra / "MSGS");
    MakeFileDatabase(ra / "FILES");
    // No file goes in here, so WriteFile never creates this directory and it has to be made by
    // itself.
    fsys::create_directories(options.dir / "BACKUP");
    // With --no-config a configuration already in DIR stays as it is.
    if (options.config) MakeConfiguration(options);
  } catch (const std::exception& e) {
    std::cerr << "make_sample_board: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
