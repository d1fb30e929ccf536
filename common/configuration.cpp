#include "common/configuration.h"

#include <array>
#include <optional>

#include "platform/failure/failure.h"
#include "platform/host/host_files.h"
#include "platform/host/host_identity.h"

namespace velkorin {
namespace {

constexpr char kEndOfData = 26;  // Ctrl-Z
constexpr std::size_t kReadChunk = 4096;

}  // namespace

TextLineReader::TextLineReader(dos::File& file) : file_(file) {}

void TextLineReader::Fill() {
  if (ended_ || position_ < buffer_.size()) return;
  buffer_.resize(kReadChunk);
  std::size_t got = file_.Read(buffer_.data(), buffer_.size());
  buffer_.resize(got);
  position_ = 0;
  if (got == 0) ended_ = true;
}

int TextLineReader::Peek() {
  Fill();
  if (ended_) return -1;
  unsigned char c = static_cast<unsigned char>(buffer_[position_]);
  if (c == kEndOfData) {
    ended_ = true;  // nothing after a Ctrl-Z is data
    return -1;
  }
  return c;
}

void TextLineReader::Advance() { ++position_; }

bool TextLineReader::AtEnd() { return Peek() < 0; }

std::string ReadTextLine(TextLineReader& reader) {
  if (reader.AtEnd()) throw Failure(ErrInputPastEnd);
  std::string line;
  bool after_bare_line_feed = false;
  for (int c = reader.Peek(); c >= 0; c = reader.Peek()) {
    reader.Advance();
    if (c == '\r' && !after_bare_line_feed) {
      if (reader.Peek() == '\n') reader.Advance();
      return line;
    }
    after_bare_line_feed = c == '\n';
    if (c != 0) line.push_back(static_cast<char>(c));
  }
  return line;  // the end of the data ends a line that has begun
}

Configuration LoadConfiguration(dos::FileSystem& fs) {
  // A save that was killed leaves its new file beside the old one; either
  // program's next start takes it away.
  fs.RemoveReplacementLeftovers(kConfigurationFileName);
  std::unique_ptr<dos::File> file = fs.OpenRead(kConfigurationFileName);
  // Root reads a file of root's only: another user's, put in its place
  // since the start found it root's (configuration_owner.h), is not taken.
  if (dos::RunsAsRoot() && file->Info().owner != 0) {
    throw Failure(ErrPathFileAccess, kConfigurationFileName,
                  "another user's file now, not read as root");
  }
  // A save holds the file locked while it writes; the lines are read only
  // once it is done.
  std::unique_ptr<dos::HeldLock> lock = fs.Lock(
      kConfigurationFileName, dos::LockKind::kShared, kConfigurationLockWait);
  TextLineReader reader(*file);
  Configuration c;
  for (std::string Configuration::*line : kConfigurationLines) {
    c.*line = ReadTextLine(reader);
  }
  file->Close();
  return c;
}

std::string ConfigurationText(const Configuration& c) {
  std::string text;
  for (std::string Configuration::*line : kConfigurationLines) {
    text += c.*line;
    text += "\r\n";
  }
  return text;
}

}  // namespace velkorin

namespace velkorin {

void SaveConfiguration(dos::FileSystem& fs, const Configuration& config) {
  // A directory in its place, or a file marked read-only, is refused as DOS
  // refuses to open it for writing.
  if (fs.Exists(kConfigurationFileName) &&
      (fs.IsDirectory(kConfigurationFileName) ||
       (fs.Permissions(kConfigurationFileName) & 0200) == 0)) {
    throw Failure(ErrPathFileAccess, kConfigurationFileName);
  }
  // A full disk or a crash never leaves the sysop without a configuration;
  // a new file holds the password, so it is its owner's only. VELKORIN.CFG
  // stays the board's file: its owner, group and mode are kept, a symbolic
  // link to it stays a link, and in a directory that takes no new file it
  // is rewritten in place under the lock that a load waits for.
  fs.ReplaceKeptFile(kConfigurationFileName, ConfigurationText(config),
                     kConfigurationLockWait);
}

}  // namespace velkorin
