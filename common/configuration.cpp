#include "common/configuration.h"

#include <unistd.h>

#include <array>
#include <optional>

#include "platform/dos/failure.h"
#include "platform/dos/host_files.h"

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
  std::unique_ptr<dos::File> file = fs.OpenRead(kConfigurationFileName);
  TextLineReader reader(*file);
  Configuration c;
  std::array<std::string*, 10> lines = {
      &c.RaPath,         &c.FileBasePath, &c.MessageBasePath, &c.UserBasePath,
      &c.BackupPath,     &c.LogFilePath,  &c.ArchiveFormat,   &c.ScannerCommand,
      &c.PacketPassword, &c.KeyLine};
  for (std::string* line : lines) *line = ReadTextLine(reader);
  file->Close();
  return c;
}

std::string ConfigurationText(const Configuration& c) {
  std::string text;
  for (const std::string* line :
       {&c.RaPath, &c.FileBasePath, &c.MessageBasePath, &c.UserBasePath,
        &c.BackupPath, &c.LogFilePath, &c.ArchiveFormat, &c.ScannerCommand,
        &c.PacketPassword, &c.KeyLine}) {
    text += *line;
    text += "\r\n";
  }
  return text;
}

}  // namespace velkorin

namespace velkorin {

void SaveConfiguration(dos::FileSystem& fs, const Configuration& config) {
  const std::string target = fs.HostPath(kConfigurationFileName);
  dos::HostFiles& host = fs.host();
  unsigned mode = 0600;  // a new file holds the password: owner only
  if (std::optional<dos::HostFileInfo> old = host.Stat(target)) {
    // A directory in its place, or a file marked read-only, is refused as
    // DOS refuses to open it for writing.
    if (old->is_directory || (old->mode & 0200) == 0) {
      throw Failure(ErrPathFileAccess, kConfigurationFileName);
    }
    mode = old->mode & 07777;
  }
  // The new text goes to a file beside the old one and replaces it only when
  // it is complete, so a full disk never leaves the sysop without one. Its
  // name is no valid 8.3 name, so no DOS wildcard ever sees it.
  const std::string temporary = target.substr(0, target.rfind('/') + 1) +
                                ".VELKORIN.CFG." + std::to_string(getpid()) +
                                ".new";
  if (host.Stat(temporary)) host.Remove(temporary);
  std::unique_ptr<dos::File> file =
      host.Open(temporary, dos::OpenMode::kCreateExclusive, mode);
  try {
    file->Write(ConfigurationText(config));
    file->Sync();
    file->Close();
    host.Rename(temporary, target, /*replace=*/true);
  } catch (...) {
    file.reset();
    try {
      host.Remove(temporary);
    } catch (const Failure&) {
      // Nothing more can be done; the old configuration is still whole.
    }
    throw;
  }
}

}  // namespace velkorin
