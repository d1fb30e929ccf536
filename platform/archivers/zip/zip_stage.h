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

#include "platform/archivers/source/source_notes.h"
#include "platform/archivers/zip/zip_writer.h"
#include "platform/host/host_files.h"

namespace velkorin::archivers {

// What the read-back of each new archive checks: everything, everything but
// the compare of the entries copied from the old archive, or nothing. Less
// than everything is for benchmarks that measure what it costs.
enum class ReadBackChecks { kAll, kAllButCarried, kNone };

// The setting's text (VELKORIN_READ_BACK): "0" nothing, "no-carried" all
// but the carried entries; anything else, or none (null), everything.
ReadBackChecks ReadBackChecksFromText(const char* text);

class ZipStage : public SourceNotes {
 public:
  ZipStage();
  ~ZipStage();
  ZipStage(const ZipStage&) = delete;
  ZipStage& operator=(const ZipStage&) = delete;

  void Hold() { holding_ = true; }
  // What the adds' read-back checks; everything unless set.
  void set_read_back(ReadBackChecks checks) { read_back_ = checks; }
  ReadBackChecks read_back() const { return read_back_; }
  bool holding() const { return holding_; }
  // How a password encrypts the adds, held or not (the run's setting).
  void SetEncryption(ZipEncryption encryption) { encryption_ = encryption; }
  ZipEncryption encryption() const { return encryption_; }
  // The held update of the archive, begun at its first add.
  ZipUpdate& UpdateOf(dos::HostFiles& host,
                      const std::string& archive_host_path);
  // Puts every held update in place, in the order they began, then stops
  // holding. Throws ZipFailure; what is not yet in place is then dropped.
  void Commit();
  // Drops every held update (their new files removed) and stops holding.
  void Release() noexcept;
  // That the last add that failed failed on a small file of the add before
  // it (ZipFailure::of_add_before). Taken once.
  void NoteFailedInAddBefore() { failed_in_add_before_ = true; }
  bool TakeFailedInAddBefore() {
    return std::exchange(failed_in_add_before_, false);
  }

 private:
  bool holding_ = false;
  bool told_aes_kept_ = false;
  bool failed_in_add_before_ = false;
  ZipEncryption encryption_ = ZipEncryption::kTraditional;
  ReadBackChecks read_back_ = ReadBackChecks::kAll;
  std::vector<std::unique_ptr<ZipUpdate>> updates_;
};

}  // namespace velkorin::archivers
