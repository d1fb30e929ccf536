// What the ARJ stand-in lets arj update: never the day's archive itself,
// since arj replaces an archive by removing it and only then renaming its
// ARJTEMP.$nn into place, so that a run stopped in between would leave
// arj's temporary file as the only copy. arj works on the new file of one
// safe replace of the archive instead (a copy of it, beside it), which
// takes the archive's name when the update commits. While a stage holds,
// every add of the stage goes into that one copy, and the archive on disk
// stays as it was before the stage until the stage commits.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/archivers/source/source_notes.h"
#include "platform/host/host_files.h"
#include "platform/host/safe_replace.h"

namespace velkorin::archivers {

// One archive's update by arj.
class ArjUpdate {
 public:
  // Begins the safe replace of `archive` (a host path) and copies the
  // archive into its new file when there is an archive. Throws Failure.
  ArjUpdate(dos::HostFiles& host, std::string archive);

  const std::string& archive() const { return archive_; }
  // The archive that arj is to update: the copy; while there is none (no
  // archive yet), `fresh`, where arj is to create it (ArjStaging's
  // NewArchivePath). Failure 2 when the copy that an add made is gone.
  std::string Target(const std::string& fresh);
  // After an add that arj ended well: an archive it created at `fresh`
  // becomes the copy.
  void Added(const std::string& fresh);
  // Puts what arj left under the copy's name in place of the archive.
  void Commit();

 private:
  dos::HostFiles& host_;
  std::string archive_;
  dos::SafeReplace replace_;
  bool has_copy_ = false;
};

class ArjStage : public SourceNotes {
 public:
  void Hold() { holding_ = true; }
  bool holding() const { return holding_; }
  // The update of `archive`, begun at its first add.
  ArjUpdate& UpdateOf(dos::HostFiles& host, const std::string& archive);
  // Puts every update in place, in the order they began, then stops
  // holding. Throws Failure; what is not yet in place is then dropped.
  void Commit();
  // Drops every update (their copies removed) and stops holding.
  void Release() noexcept;

 private:
  bool holding_ = false;
  std::vector<std::unique_ptr<ArjUpdate>> updates_;
};

}  // namespace velkorin::archivers
