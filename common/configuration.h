// VELKORIN.CFG: ten text lines in a fixed order, and the one line reader.
#pragma once

#include <array>
#include <chrono>
#include <string>

#include "platform/dos/file_system.h"

namespace velkorin {

inline constexpr const char* kConfigurationFileName = "VELKORIN.CFG";
inline constexpr const char* kOffValue = "OFF";

struct Configuration {
  std::string RaPath;
  std::string FileBasePath;
  std::string MessageBasePath;
  std::string UserBasePath;
  std::string BackupPath;
  std::string LogFilePath;
  std::string ArchiveFormat;
  std::string ScannerCommand;
  std::string PacketPassword;  // scrambled
  std::string KeyLine;
  bool operator==(const Configuration&) const = default;
};

// The file's lines in their order: the one table that reading and writing
// it walk.
inline constexpr std::array<std::string Configuration::*, 10>
    kConfigurationLines = {
        &Configuration::RaPath,          &Configuration::FileBasePath,
        &Configuration::MessageBasePath, &Configuration::UserBasePath,
        &Configuration::BackupPath,      &Configuration::LogFilePath,
        &Configuration::ArchiveFormat,   &Configuration::ScannerCommand,
        &Configuration::PacketPassword,  &Configuration::KeyLine};

// Reads one text line (CR or CR LF ends it; ^Z or the file's end ends the
// data; NUL skipped). Fails with 62 when the data has already ended.
class TextLineReader;
std::string ReadTextLine(TextLineReader& reader);

class TextLineReader {
 public:
  explicit TextLineReader(dos::File& file);
  bool AtEnd();  // the data has ended (end of file or ^Z)
 private:
  friend std::string ReadTextLine(TextLineReader& reader);
  int Peek();  // -1 at the end of the data
  void Advance();
  void Fill();
  dos::File& file_;
  std::string buffer_;
  std::size_t position_ = 0;
  bool ended_ = false;
};

// How long a load waits for a save in progress (which holds the file
// locked) before it fails with 70.
inline constexpr std::chrono::seconds kConfigurationLockWait{30};

// Opens VELKORIN.CFG in the current directory and reads its ten lines,
// under a shared lock, so a save is never read half done.
Configuration LoadConfiguration(dos::FileSystem& fs);
// The file's text: the ten values, each followed by CR LF.
std::string ConfigurationText(const Configuration& config);
// Writes the ten lines, each with CR LF, through a temporary file beside it
// that is renamed into place; the old file's permissions are kept, a new
// file is readable by its owner only.
void SaveConfiguration(dos::FileSystem& fs, const Configuration& config);

}  // namespace velkorin
