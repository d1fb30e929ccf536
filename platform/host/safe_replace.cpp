#include "platform/host/safe_replace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure/failure.h"
#include "platform/host/host_path.h"
#include "platform/host/host_system.h"

namespace velkorin::dos {
namespace {

constexpr std::string_view kMarker = ".velkorin-tmp-";

// A process id written by ReplacementName, or -1.
long PidIn(std::string_view digits) {
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return -1;
  }
  return std::stol(std::string(digits));
}

// The largest file rewritten in place: its old bytes are held in memory
// until the new ones are on the device.
constexpr std::uint64_t kLargestInPlace = 1 << 20;

bool RefusedByDirectory(const Failure& failure) {
  return failure.host_errno() == EACCES || failure.host_errno() == EPERM;
}

void RewriteInPlace(HostFiles& host, const std::string& path,
                    std::string_view contents,
                    std::chrono::milliseconds lock_wait) {
  std::unique_ptr<File> file = host.Open(path, OpenMode::kUpdate);
  std::unique_ptr<HeldLock> lock =
      host.Lock(path, LockKind::kExclusive, lock_wait);
  const std::uint64_t size = file->Size();
  if (size > kLargestInPlace) {
    throw Failure(ErrPathFileAccess, path, "too large to rewrite in place");
  }
  std::string old(static_cast<std::size_t>(size), '\0');
  old.resize(file->ReadAt(0, old.data(), old.size()));
  try {
    file->WriteAt(0, contents);
    file->Truncate(contents.size());
    file->Sync();
  } catch (...) {
    try {
      file->WriteAt(0, old);
      file->Truncate(old.size());
      file->Sync();
    } catch (...) {
      // The first failure is the one to report; the device took what it
      // could of the old bytes.
    }
    throw;
  }
  file->Close();
}

}  // namespace

std::string ReplacementName(std::string_view target_name, long pid) {
  return "." + std::string(target_name) + std::string(kMarker) +
         std::to_string(pid);
}

std::optional<long> ReplacementWriter(std::string_view host_name) {
  const std::size_t mark = host_name.rfind(kMarker);
  if (!host_name.starts_with('.') || mark == std::string_view::npos ||
      mark < 2) {
    return std::nullopt;
  }
  const long pid = PidIn(host_name.substr(mark + kMarker.size()));
  if (pid <= 0) return std::nullopt;
  return pid;
}

SafeReplace::SafeReplace(HostFiles& host, std::string target,
                         unsigned new_file_mode)
    : host_(host), target_(std::move(target)), new_file_mode_(new_file_mode) {
  HostPathParts parts = SplitHostPath(target_);
  directory_ = parts.directory;
  replaced_ = host_.Stat(target_);
  RemoveReplacementLeftovers(host_, target_);
  temporary_ =
      JoinHostPath(directory_, ReplacementName(parts.name, ::getpid()));
  // One of our own pid, left by a process before us that had it.
  try {
    host_.Remove(temporary_);
  } catch (const Failure&) {
    // None there (or it cannot go, which the creation below reports).
  }
  file_ = host_.Open(temporary_, OpenMode::kCreateExclusive, 0600);
}

SafeReplace::~SafeReplace() { Abandon(); }

void SafeReplace::Reopen() {
  if (done_) throw Failure(ErrBadFileNameOrNumber, temporary_);
  file_.reset();
  file_ = host_.Open(temporary_, OpenMode::kUpdate);
}

void SafeReplace::Commit() {
  if (done_) throw Failure(ErrBadFileNameOrNumber, temporary_);
  try {
    if (replaced_) {
      file_->SetOwnerAndMode(replaced_->owner, replaced_->group,
                             replaced_->mode);
    } else if (new_file_mode_ != 0600) {
      const HostFileInfo info = file_->Info();
      file_->SetOwnerAndMode(info.owner, info.group, new_file_mode_);
    }
    file_->Sync();
    file_->Close();
    host_.Rename(temporary_, target_, /*replace=*/true);
  } catch (...) {
    Abandon();
    throw;
  }
  done_ = true;
  file_.reset();
  host_.SyncDirectory(directory_);
}

void SafeReplace::Abandon() noexcept {
  if (done_) return;
  done_ = true;
  file_.reset();
  try {
    host_.Remove(temporary_);
  } catch (...) {
    // Nothing more can be done; the next replacement sweeps it away.
  }
}

namespace {

// Removes what replacements by processes that are gone left in `directory`,
// of the names that `wanted` picks. Never throws.
void RemoveGoneWriters(HostFiles& host, const std::string& directory,
                       const std::function<bool(const std::string&)>& wanted) {
  std::vector<std::string> names;
  try {
    names = host.ListNames(directory);
  } catch (const Failure&) {
    return;  // a directory we may write but not list
  }
  for (const std::string& name : names) {
    if (!wanted(name)) continue;
    const std::optional<long> writer = ReplacementWriter(name);
    if (!writer || !ProcessIsGone(*writer)) continue;
    try {
      host.Remove(JoinHostPath(directory, name));
    } catch (const Failure&) {
      // Left for a later run; it harms nothing.
    }
  }
}

}  // namespace

void RemoveReplacementLeftovers(HostFiles& host, const std::string& target) {
  const HostPathParts parts = SplitHostPath(target);
  std::string prefix = ReplacementName(parts.name, 0);
  prefix.pop_back();  // the "0"
  RemoveGoneWriters(host, parts.directory, [&](const std::string& name) {
    return name.starts_with(prefix);
  });
}

void RemoveReplacementLeftoversIn(HostFiles& host,
                                  const std::string& directory) {
  RemoveGoneWriters(host, directory, [](const std::string&) { return true; });
}

void ReplaceFile(HostFiles& host, const std::string& target,
                 std::string_view contents, unsigned new_file_mode) {
  SafeReplace replace(host, target, new_file_mode);
  replace.file().Write(contents);
  replace.Commit();
}

void ReplaceFile(HostFiles& host, const std::string& target,
                 std::string_view contents, const ReplaceOptions& options) {
  const std::string file =
      options.through_links ? host.FinalTarget(target) : target;
  std::optional<SafeReplace> replace;
  try {
    replace.emplace(host, file, options.new_file_mode);
  } catch (const Failure& failure) {
    if (!options.in_place_when_refused || !RefusedByDirectory(failure) ||
        !host.Stat(file)) {
      throw;
    }
    RewriteInPlace(host, file, contents, options.lock_wait);
    return;
  }
  replace->file().Write(contents);
  replace->Commit();
}

}  // namespace velkorin::dos
