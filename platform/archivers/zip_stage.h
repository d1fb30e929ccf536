// The adds of one stage of a run held open: while a stage holds, the
// in-process PKZIP's adds to an archive go to one ZipUpdate of it, which
// takes the archive's name only when the stage commits. The archive on disk
// stays as it was before the stage until then.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/archivers/zip_writer.h"
#include "platform/dos/host_files.h"

namespace velkorin::archivers {

class ZipStage {
 public:
  ZipStage();
  ~ZipStage();
  ZipStage(const ZipStage&) = delete;
  ZipStage& operator=(const ZipStage&) = delete;

  void Hold() { holding_ = true; }
  bool holding() const { return holding_; }
  // The held update of the archive, begun at its first add.
  ZipUpdate& UpdateOf(dos::HostFiles& host,
                      const std::string& archive_host_path);
  // Puts every held update in place, in the order they began, then stops
  // holding. Throws ZipFailure; what is not yet in place is then dropped.
  void Commit();
  // Drops every held update (their new files removed) and stops holding.
  void Release() noexcept;

  // What the last add that failed on a source file (one that could not be
  // read, or changed while it was read) failed on: the file's host path as
  // the item, the host's reason. Taken once.
  void NoteSourceFailure(const Failure& failure) { source_failure_ = failure; }
  std::optional<Failure> TakeSourceFailure() {
    return std::exchange(source_failure_, std::nullopt);
  }

  // The sources that kept changing while they were read and were archived
  // from one copy each, which may be torn: their host paths, in order,
  // gathered over adds until taken.
  void NoteArchivedFromCopy(std::string host_path) {
    archived_from_copy_.push_back(std::move(host_path));
  }
  std::vector<std::string> TakeArchivedFromCopy() {
    return std::exchange(archived_from_copy_, {});
  }

 private:
  bool holding_ = false;
  std::optional<Failure> source_failure_;
  std::vector<std::string> archived_from_copy_;
  std::vector<std::unique_ptr<ZipUpdate>> updates_;
};

}  // namespace velkorin::archivers
