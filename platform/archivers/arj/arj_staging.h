// The names and dates arj is to store. arj stores a file under its host name
// and wraps a date DOS cannot hold (1975 becomes 2103), so the ARJ stand-in
// hands it a directory of symbolic links under the entries' upper-case DOS
// names instead, beside the archive; a file whose date lies outside
// 1980-01-01 .. 2107-12-31 is copied there with its date clamped to that
// range, as the ZIP path does. The directory goes when this object does.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/dos/file_system.h"
#include "platform/host/host_files.h"

namespace velkorin::archivers {

class ArjStaging {
 public:
  // Makes the directory in `host_directory` (the archive's), hidden from
  // the DOS side by its name. Failure 5 (or the host's number) when it
  // cannot be made.
  ArjStaging(dos::HostFiles& host, const std::string& host_directory);
  ~ArjStaging();
  ArjStaging(const ArjStaging&) = delete;
  ArjStaging& operator=(const ArjStaging&) = delete;

  // The host path arj is to read for `entry`: a link (or a clamped copy)
  // named entry.name. A second entry of the same DOS name goes into a
  // subdirectory, so that both are archived as they were before.
  std::string Add(const dos::DirectoryEntry& entry);
  // The host path arj is to read for `entry` from `copy`, a file that
  // HostFiles::OpenUnnamed made on this directory's file system: it gets
  // the name entry.name here (in a subdirectory when the name is staged
  // already), the source's date (clamped) and permission bits.
  std::string AddCopy(const dos::DirectoryEntry& entry, dos::File& copy,
                      unsigned mode);

  // Where arj is to create an archive that does not exist yet: in this
  // directory, which is its owner's only, so that nothing can be planted
  // where arj writes. No DOS name, so no staged file takes it.
  std::string NewArchivePath() const;

  const std::string& path() const { return path_; }

 private:
  // Where `entry` is staged: entry.name here, or in a new subdirectory when
  // that name is taken.
  std::string PlaceFor(const dos::DirectoryEntry& entry);

  dos::HostFiles& host_;
  std::string path_;
  int subdirectories_ = 0;
  std::set<std::string> staged_;  // the host paths made so far
};

// Removes every staging directory among `names`, those listed in
// `host_directory`, for a caller that knows no ARJ stand-in is at work there
// (one that holds the backup directory's lock): what is found was left by a
// run that was killed. Nothing found, or one that will not go, is no failure.
void RemoveArjStagingLeftovers(dos::HostFiles& host,
                               const std::string& host_directory,
                               const std::vector<std::string>& names);

}  // namespace velkorin::archivers
