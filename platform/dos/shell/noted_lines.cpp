/*
 * Collects lines under a mutex and writes them in the order they came, on request or when the
 * static collector is destroyed at normal exit.
 */
#include "platform/dos/shell/noted_lines.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace velkorin::dos {
namespace {

class NotedLines {
 public:
  ~NotedLines() { Write(); }
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  void Write() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines_) {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
    // Emptied under the same lock, so the destructor does not write these lines again.
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

NotedLines& Lines() {
  static NotedLines lines;
  return lines;
}

}  // namespace

void NoteOnStandardError(std::string line) { Lines().Add(std::move(line)); }

void WriteNotedLines() { Lines().Write(); }

}  // namespace velkorin::dos
