/*
 * Gathers the adds to each archive path in one open ZipUpdate until the stage ends. UpdateOf finds
 * or begins the update without looking at `holding_`, which is left to the caller. Commit and
 * Release both empty the list and end the hold, but the encryption and read-back settings stay for
 * the next stage.
 */
#include "platform/archivers/zip/zip_stage.h"

#include <string_view>
#include <utility>

#include "platform/dos/shell/noted_lines.h"

namespace velkorin::archivers {

ReadBackChecks ReadBackChecksFromText(const char* text) {
  const std::string_view setting = text == nullptr ? "" : text;
  // Only the exact text counts: "00" or "No-Carried" still checks everything.
  if (setting == "0") return ReadBackChecks::kNone;
  if (setting == "no-carried") return ReadBackChecks::kAllButCarried;
  return ReadBackChecks::kAll;
}

ZipStage::ZipStage() = default;
ZipStage::~ZipStage() = default;

ZipUpdate& ZipStage::UpdateOf(dos::HostFiles& host,
                              const std::string& archive_host_path) {
  for (const auto& update : updates_) {
    if (update->archive() == archive_host_path) return *update;
  }
  // Held by pointer, so references handed out earlier stay valid as the list grows, until Commit
  // or Release.
  updates_.push_back(std::make_unique<ZipUpdate>(host, archive_host_path));
  // Lets an add leave its last small entries to be written by the next add or by Commit.
  updates_.back()->OverlapAdds();
  // Adds without AES to an archive that holds AES entries keep them as
  // they are: the archive then holds both kinds, which is told once.
  if (encryption_ != ZipEncryption::kAes256 && !told_aes_kept_ &&
      updates_.back()->old_holds_aes()) {
    // Not reset by Commit or Release, so a second such archive brings no further note.
    told_aes_kept_ = true;
    dos::NoteOnStandardError(
        archive_host_path +
        " holds entries encrypted with AES-256: they are kept as they are, "
        "and the files added now are not encrypted with AES");
  }
  return *updates_.back();
}

void ZipStage::Commit() {
  // Taken out of the stage first: if one Commit throws, the stage is already empty and the local
  // list destroys the remaining updates.
  std::vector<std::unique_ptr<ZipUpdate>> updates = std::move(updates_);
  updates_.clear();
  holding_ = false;
  for (const auto& update : updates) {
    update->Commit([this](const ZipSource& source) {
      NoteArchivedFromCopy(source.host_path);
    });
  }
}

void ZipStage::Release() noexcept {
  updates_.clear();
  holding_ = false;
}

}  // namespace velkorin::archivers
