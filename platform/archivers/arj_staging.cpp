/*
 * Gives each source file a second path in a fresh directory of its own, for arj to read in place
 * of the source. The constructor makes that directory, Add puts in a link or a redated copy for
 * one entry at a time, and the destructor removes it all, so a path from Add is good only while
 * the object lives. A run that was killed leaves its directory behind, and
 * RemoveArjStagingLeftovers finds it by the shape of its name.
 */
#include "platform/archivers/arj_staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/dos/failure.h"

namespace velkorin::archivers {
namespace {

std::time_t LocalTime(int year, int month, int day, int hour, int minute,
                      int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

[[noreturn]] void ThrowHost(int error, const std::string& item) {
  ThrowHostError(error, HostErrorPlace::kFile, item);
}

// A copy of `from` at `to` with both its times set to `when`.
void CopyWithDate(const std::string& from, const std::string& to,
                  std::time_t when) {
  std::error_code error;
  std::filesystem::copy_file(from, to, error);
  if (error) ThrowHost(error.value(), from);
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) ThrowHost(errno, to);
}

// Hidden from the DOS side: no valid 8.3 name.
constexpr std::string_view kStagingPrefix = ".velkorin-arj-";

}  // namespace

void RemoveArjStagingLeftovers(const std::string& host_directory) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(host_directory, error), end;
       !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // The 6 matches the X's that mkdtemp fills in the constructor's pattern; change both together.
    if (name.size() == kStagingPrefix.size() + 6 &&
        name.starts_with(kStagingPrefix)) {
      std::error_code ignored;
      std::filesystem::remove_all(entry->path(), ignored);
    }
  }
}

std::time_t ClampToDosRange(std::time_t when) {
  static const std::time_t first = LocalTime(1980, 1, 1, 0, 0, 0);
  // DOS counts seconds in twos, so 58 is the last it can hold. A file from 1975 becomes 1 January
  // 1980, 00:00:00 local time.
  static const std::time_t last = LocalTime(2107, 12, 31, 23, 59, 58);
  return when < first ? first : when > last ? last : when;
}

ArjStaging::ArjStaging(const std::string& host_directory) {
  std::string pattern =
      host_directory + "/" + std::string(kStagingPrefix) + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) ThrowHost(errno, host_directory);
  path_ = name.data();
}

ArjStaging::~ArjStaging() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ArjStaging::Add(const dos::DirectoryEntry& entry) {
  std::string directory = path_;
  std::string staged = directory + "/" + entry.name;
  struct stat status;
  // lstat sees a link even when its target is gone. A second file of the same name goes into
  // subdirectory "1", the next into "2", so its bare name stays unchanged.
  if (::lstat(staged.c_str(), &status) == 0) {
    directory = path_ + "/" + std::to_string(++subdirectories_);
    if (::mkdir(directory.c_str(), 0700) != 0) ThrowHost(errno, directory);
    staged = directory + "/" + entry.name;
  }
  const std::time_t clamped = ClampToDosRange(entry.modified);
  // A link shows the source's own date; only a copy can be redated without touching the source.
  if (clamped != entry.modified) {
    CopyWithDate(entry.host_path, staged, clamped);
  } else if (::symlink(entry.host_path.c_str(), staged.c_str()) != 0) {
    ThrowHost(errno, staged);
  }
  return staged;
}

}  // namespace velkorin::archivers
