#include "platform/archivers/arj/arj_stage.h"

#include <cerrno>
#include <utility>

#include "platform/failure/failure.h"
#include "platform/host/host_error.h"

namespace velkorin::archivers {
namespace {

// The archive to copy; nothing when there is none yet.
std::unique_ptr<dos::File> OpenArchive(dos::HostFiles& host,
                                       const std::string& archive) {
  try {
    return host.Open(archive, dos::OpenMode::kRead);
  } catch (const Failure& failure) {
    if (failure.host_errno() == ENOENT) return nullptr;
    throw;
  }
}

}  // namespace

ArjUpdate::ArjUpdate(dos::HostFiles& host, std::string archive)
    : host_(host), archive_(std::move(archive)), replace_(host, archive_) {
  std::unique_ptr<dos::File> old = OpenArchive(host_, archive_);
  if (!old) return;
  const std::uint64_t size = old->Size();
  if (replace_.file().CopyRangeFrom(*old, 0, size) < size) {
    ThrowHostError(EIO, HostErrorPlace::kFile, archive_);  // it shrank
  }
  has_copy_ = true;
}

std::string ArjUpdate::Target(const std::string& fresh) {
  if (!has_copy_) return fresh;
  // arj would create a new archive in place of a missing copy, and the
  // commit would put it over everything the archive held.
  if (!host_.Stat(replace_.temporary_path())) {
    throw Failure(ErrFileNotFound, replace_.temporary_path(),
                  "arj's copy of " + archive_ + " is gone");
  }
  return replace_.temporary_path();
}

void ArjUpdate::Added(const std::string& fresh) {
  if (has_copy_ || !host_.Stat(fresh)) return;
  host_.Rename(fresh, replace_.temporary_path(), /*replace=*/true);
  has_copy_ = true;
}

void ArjUpdate::Commit() {
  if (!has_copy_) return;  // nothing was added: the archive stays absent
  replace_.Reopen();
  replace_.Commit();
}

ArjUpdate& ArjStage::UpdateOf(dos::HostFiles& host,
                              const std::string& archive) {
  for (const std::unique_ptr<ArjUpdate>& update : updates_) {
    if (update->archive() == archive) return *update;
  }
  updates_.push_back(std::make_unique<ArjUpdate>(host, archive));
  return *updates_.back();
}

void ArjStage::Commit() {
  std::vector<std::unique_ptr<ArjUpdate>> updates = std::move(updates_);
  updates_.clear();
  holding_ = false;
  for (const std::unique_ptr<ArjUpdate>& update : updates) update->Commit();
}

void ArjStage::Release() noexcept {
  updates_.clear();
  holding_ = false;
}

}  // namespace velkorin::archivers
