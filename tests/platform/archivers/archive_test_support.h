// What the archiver tests share: a temporary board directory, files in it,
// and the real unzip, 7z, zipinfo and arj run on what was written.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/shell.h"

namespace velkorin::archivers::testing {

namespace fsys = std::filesystem;

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  fsys::create_directories(fsys::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// English-like text: words of a small vocabulary in lines, the same for the
// same seed.
inline std::string MakeText(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {
      "the",   "sysop",   "message", "board", "reply", "echo",   "area",
      "file",  "is",      "of",      "and",   "to",    "modem",  "night",
      "a",     "user",    "upload",  "new",   "with",  "points", "door",
      "quick", "netmail", "for",     "today", "baud",  "zmodem", "call"};
  std::mt19937 random(seed);
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) {
    text += kWords[random() % std::size(kWords)];
    text += random() % 11 == 0 ? "\r\n" : " ";
  }
  text.resize(size);
  return text;
}

inline std::string MakeNoise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

using velkorin::testing::ShellResult;

// Runs a shell command line; its output holds standard error too.
inline ShellResult Shell(const std::string& command) {
  return velkorin::testing::Shell(command + " 2>&1");
}

// A word for the shell, quoted.
inline std::string Quoted(const std::string& text) {
  return velkorin::testing::ShellQuote(text);
}

// A directory of its own under /tmp, removed at the end.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    char name[] = "/tmp/velkorin-archivers-XXXXXX";
    if (::mkdtemp(name) != nullptr) path_ = name;
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    fsys::remove_all(path_, ignored);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }

 private:
  std::string path_;
};

// The names in a directory, sorted, one per line.
inline std::string Listing(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fsys::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return text;
}

}  // namespace velkorin::archivers::testing
