/*
 * Gives arj a private directory in which each source appears under its DOS name with a date DOS
 * can hold. Add links or copies a source there, AddCopy names an already open copy, and both ask
 * PlaceFor for a free path and record it once the file exists. The destructor removes the tree;
 * RemoveArjStagingLeftovers handles directories that outlived their run.
 */
#include "platform/archivers/arj/arj_staging.h"

#include <cerrno>
#include <ctime>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/base/dos_date_time.h"
#include "platform/host/host_error.h"
#include "platform/host/host_path.h"

namespace velkorin::archivers {
namespace {

// A copy of `from` at `to` with both its times set to `when`.
void CopyWithDate(dos::HostFiles& host, const std::string& from,
                  const std::string& to, std::time_t when) {
  std::unique_ptr<dos::File> in = host.Open(from, dos::OpenMode::kRead);
  const dos::HostFileInfo info = in->Info();
  // The copy keeps the file's permission bits, as arj stores them.
  std::unique_ptr<dos::File> out =
      host.Open(to, dos::OpenMode::kCreateExclusive, info.mode & 0777);
  const std::uint64_t size = info.size;
  if (out->CopyRangeFrom(*in, 0, size) < size) {
    ThrowHostError(EIO, HostErrorPlace::kFile, from);  // it shrank meanwhile
  }
  // Set after the last write, which would otherwise move the modification time again.
  out->SetModified(when);
  out->Close();
}

// Hidden from the DOS side: no valid 8.3 name.
constexpr std::string_view kStagingPrefix = ".velkorin-arj-";

}  // namespace

void RemoveArjStagingLeftovers(dos::HostFiles& host,
                               const std::string& host_directory,
                               const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // The six extra characters are the unique ending, so only names of 14 + 6 = 20 characters
    // match and a longer name with the same prefix is left alone.
    if (name.size() == kStagingPrefix.size() + 6 &&
        name.starts_with(kStagingPrefix)) {
      try {
        host.RemoveTree(dos::JoinHostPath(host_directory, name));
      } catch (const Failure&) {
        // Left for a later run; it harms nothing.
      }
    }
  }
}

ArjStaging::ArjStaging(dos::HostFiles& host, const std::string& host_directory)
    : host_(host),
      path_(host.MakeUniqueDirectory(
          dos::JoinHostPath(host_directory, kStagingPrefix))) {}

// A Failure must not leave a destructor, where it would end the program.
ArjStaging::~ArjStaging() {
  try {
    host_.RemoveTree(path_);
  } catch (const Failure&) {
    // The next run's sweep takes it away.
  }
}

std::string ArjStaging::NewArchivePath() const {
  return dos::JoinHostPath(path_, "new-archive.arj");
}

// The first README.TXT goes directly into the directory, a second into subdirectory 1 and a third
// into 2. The path is only chosen here; the caller records it.
std::string ArjStaging::PlaceFor(const dos::DirectoryEntry& entry) {
  std::string staged = dos::JoinHostPath(path_, entry.name);
  if (staged_.contains(staged)) {
    const std::string directory =
        dos::JoinHostPath(path_, std::to_string(++subdirectories_));
    host_.MakeDirectory(directory, 0700);
    staged = dos::JoinHostPath(directory, entry.name);
  }
  return staged;
}

std::string ArjStaging::AddCopy(const dos::DirectoryEntry& entry,
                                dos::File& copy, unsigned mode) {
  const std::string staged = PlaceFor(entry);
  copy.SetModified(dos::ClampToDosRange(entry.modified));
  // Passes the copy's own owner and group back, so only the permission bits change.
  copy.SetOwnerAndMode(copy.Info().owner, copy.Info().group, mode & 0777);
  // Named last, so the file appears under its name with date and mode already set.
  host_.NameUnnamed(copy, staged);
  staged_.insert(staged);
  return staged;
}

std::string ArjStaging::Add(const dos::DirectoryEntry& entry) {
  const std::string staged = PlaceFor(entry);
  const std::time_t clamped = dos::ClampToDosRange(entry.modified);
  // A link shows arj the source's own date, so a date out of range needs a copy that can carry
  // another one without touching the source.
  if (clamped != entry.modified) {
    CopyWithDate(host_, entry.host_path, staged, clamped);
  } else {
    host_.MakeSymbolicLink(entry.host_path, staged);
  }
  staged_.insert(staged);
  return staged;
}

}  // namespace velkorin::archivers
