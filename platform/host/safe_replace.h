// The one way a file is replaced on the host, so that a failure or a crash
// at any point leaves either the old file whole or the new one in place.
//
// The new bytes go to a file created beside the target (exclusively, never
// through a link, its owner's only); at the commit it takes the owner, group
// and permission bits of the file it replaces, is flushed, renamed over the
// target, and the directory is flushed too. Every step's failure is thrown
// as a Failure (its host errno kept). Leftovers of processes that replaced
// the same target and are gone are removed first; the new file is removed
// unless it is committed.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/file.h"
#include "platform/host/host_files.h"

namespace velkorin::dos {

class SafeReplace {
 public:
  // Begins replacing `target` (a host path; it need not exist yet).
  // `new_file_mode` is the permission bits when there is no file to
  // replace.
  SafeReplace(HostFiles& host, std::string target,
              unsigned new_file_mode = 0600);
  ~SafeReplace();
  SafeReplace(const SafeReplace&) = delete;
  SafeReplace& operator=(const SafeReplace&) = delete;

  // Where the new bytes go (write, seek, read back as needed).
  File& file() { return *file_; }
  const std::string& target() const { return target_; }
  const std::string& temporary_path() const { return temporary_; }
  // The file being replaced as it was at the start; nothing when new.
  const std::optional<HostFileInfo>& replaced() const { return replaced_; }

  // For a new file that another program has since replaced under its name
  // (by renaming its own over it, as arj does): what the name holds now
  // becomes the new file, opened never through a link and only when it is
  // a plain file, so that the commit flushes it and sets its owner and mode
  // through that descriptor.
  void Reopen();
  // Puts the new file in place.
  void Commit();
  // Removes the new file; the target stays as it was. Never throws.
  void Abandon() noexcept;

 private:
  HostFiles& host_;
  std::string target_;
  std::string directory_;
  std::string temporary_;
  unsigned new_file_mode_;
  std::optional<HostFileInfo> replaced_;
  std::unique_ptr<File> file_;
  bool done_ = false;
};

// The name beside `target_name` that process `pid` replaces it through. No
// valid 8.3 name, so no DOS wildcard ever sees it.
std::string ReplacementName(std::string_view target_name, long pid);

// The process id in a name that ReplacementName made; nothing for any other
// name.
std::optional<long> ReplacementWriter(std::string_view host_name);

// Replaces `target` with `contents` in one step.
void ReplaceFile(HostFiles& host, const std::string& target,
                 std::string_view contents, unsigned new_file_mode = 0600);

// How ReplaceFile may reach a file that others set up.
struct ReplaceOptions {
  unsigned new_file_mode = 0600;
  // A symbolic link at the target: the file it leads to is replaced (in
  // its own directory) and the link stays (HostFiles::FinalTarget).
  bool through_links = false;
  // Where the directory refuses a new file (EACCES, EPERM) but the file
  // itself may be written, the file is rewritten in place under an
  // exclusive lock (waited for up to `lock_wait`, then 70), which readers
  // meet with a shared one; on a failure its old bytes are put back. Only
  // a kill in the middle of such a rewrite can leave it half written.
  bool in_place_when_refused = false;
  std::chrono::milliseconds lock_wait{0};
};
void ReplaceFile(HostFiles& host, const std::string& target,
                 std::string_view contents, const ReplaceOptions& options);

// Removes what replacements of `target` by processes that are gone left
// beside it. Never throws: what cannot go stays for a later sweep.
void RemoveReplacementLeftovers(HostFiles& host, const std::string& target);
// The same for every file in `directory`.
void RemoveReplacementLeftoversIn(HostFiles& host,
                                  const std::string& directory);

}  // namespace velkorin::dos
