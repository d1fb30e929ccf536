// What an archiver's add tells its caller of the source files, beyond its
// exit code: the source a failed add failed on, and the sources archived
// from one copy because they kept changing while they were read. Held by
// each archiver's stage (zip_stage.h, arj_stage.h) for the run's judgement.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure/failure.h"

namespace velkorin::archivers {

class SourceNotes {
 public:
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
  std::optional<Failure> source_failure_;
  std::vector<std::string> archived_from_copy_;
};

}  // namespace velkorin::archivers
