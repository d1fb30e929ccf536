/*
 * Gives internal commands their way into the interpreter: Shell holds only a reference and
 * forwards to private members, which it reaches as a friend. Two free helpers filter and sort
 * listings and read a whole file.
 */
#include "platform/dos/shell/shell.h"

#include <algorithm>

#include "platform/dos/shell/interpreter.h"

namespace velkorin::dos {

FileSystem& Shell::fs() { return interpreter_.fs_; }
HostFiles& Shell::host() { return interpreter_.host_; }
void Shell::Say(std::string_view message) { interpreter_.Say(message); }
int Shell::Guarded(const std::function<int()>& work, std::string_view message) {
  return interpreter_.Guarded(work, message);
}
std::string Shell::CurrentPath() const { return interpreter_.CurrentPath(); }
int Shell::errorlevel() const { return interpreter_.errorlevel_; }
bool Shell::echo() const { return interpreter_.echo_; }
void Shell::set_echo(bool on) { interpreter_.echo_ = on; }
// Enters below RunLine, so `text` is not parsed for redirections again and the command writes to
// the given `out`.
int Shell::RunCommand(std::string_view text, Output& out, std::string input,
                      BatchState* batch) {
  return interpreter_.RunCommand(text, out, std::move(input), batch);
}

std::vector<DirectoryEntry> Visible(std::vector<DirectoryEntry> entries) {
  std::erase_if(entries, [](const DirectoryEntry& entry) {
    return (entry.attributes & (kHidden | kSystem)) != 0;
  });
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) {
              return a.name < b.name;
            });
  return entries;
}

std::string ReadAll(File& file) {
  std::string text;
  char buffer[8192];
  // A short read does not end the loop, only a read of 0 bytes does; just the `got` bytes are
  // appended.
  while (std::size_t got = file.Read(buffer, sizeof buffer)) {
    text.append(buffer, got);
  }
  return text;
}

}  // namespace velkorin::dos
