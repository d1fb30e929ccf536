/*
 * Walks a host path part by part, holding a descriptor of the directory reached and its path side
 * by side. Both entry points set the starting directory and hand over to WalkOn, which works
 * through a queue of parts: a directory moves the walk forward, and a link's text is put at the
 * front of the queue. The caller gets back the last directory and a name still to be opened in it.
 */
#include "platform/host/host_path_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <utility>

#include "platform/host/host_error.h"
#include "platform/host/host_path.h"

namespace velkorin::dos {
namespace {

// As many links as the kernel follows on one path.
constexpr int kMostLinks = 40;

// The parts of a path, without empty ones and ".".
std::deque<std::string> PartsOf(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = slash + 1;
  }
  return parts;
}

// The directory a walk starts from: the root for an absolute path, else the
// working directory.
void Start(WalkedPath& walk, bool absolute, const std::string& path) {
  walk.directory.Reset(
      ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!walk.directory.open()) {
    ThrowHostError(errno, HostErrorPlace::kDirectoryPart, path);
  }
  if (absolute) {
    walk.directory_path = "/";
    return;
  }
  char here[PATH_MAX];
  // The steps go by the descriptor; this path serves failure messages and the result's
  // directory_path.
  if (::getcwd(here, sizeof here) == nullptr) {
    ThrowHostError(errno, HostErrorPlace::kDirectoryPart, path);
  }
  walk.directory_path = here;
}

// The text of the link open (O_PATH) as `link`.
std::string LinkText(int link, const std::string& shown) {
  char text[PATH_MAX];
  // The empty name makes readlinkat read the link behind the descriptor itself, the same one whose
  // owner was checked.
  const ssize_t length = ::readlinkat(link, "", text, sizeof text);
  if (length < 0) ThrowHostError(errno, HostErrorPlace::kDirectoryPart, shown);
  if (length == 0) {
    ThrowHostError(ENOENT, HostErrorPlace::kDirectoryPart, shown);
  }
  // readlinkat cuts a long text without an error, so a full buffer may hold only part of the
  // target and is refused.
  if (static_cast<std::size_t>(length) == sizeof text) {
    ThrowHostError(ENAMETOOLONG, HostErrorPlace::kDirectoryPart, shown);
  }
  return std::string(text, static_cast<std::size_t>(length));
}

std::string ParentPath(const std::string& directory) {
  const HostPathParts parts = SplitHostPath(directory);
  return directory == "/" ? directory : parts.directory;
}

}  // namespace

bool MayFollowLinkOf(unsigned owner) {
  return owner == 0 || owner == ::geteuid();
}

namespace {

// Walks `path` on from where `walk` stands.
WalkedPath WalkOn(WalkedPath walk, const std::string& path, bool follow_last) {
  std::deque<std::string> parts = PartsOf(path);
  int links = 0;
  while (!parts.empty()) {
    std::string name = std::move(parts.front());
    parts.pop_front();
    const bool last = parts.empty();
    // The last part is handed back unopened here, so it may be missing, a link or "..".
    if (last && !follow_last) {
      walk.name = std::move(name);
      return walk;
    }
    // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, which lets fstat below see
    // the link and its owner.
    Descriptor part(::openat(walk.directory.get(), name.c_str(),
                             O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!part.open() && last) {
      walk.name = std::move(name);  // the caller's open tells what is wrong
      return walk;
    }
    struct stat info;
    if (!part.open() || ::fstat(part.get(), &info) != 0) {
      ThrowHostError(errno, HostErrorPlace::kDirectoryPart, path);
    }
    if (S_ISLNK(info.st_mode)) {
      const std::string shown = JoinHostPath(walk.directory_path, name);
      if (!MayFollowLinkOf(info.st_uid)) {
        throw Failure(ErrPathFileAccess, shown,
                      "a symbolic link of another user's, not followed",
                      EACCES);
      }
      // The count covers the whole walk, links inside links included, so two links that name each
      // other end with ELOOP at the 41st step.
      if (++links > kMostLinks) {
        ThrowHostError(ELOOP, HostErrorPlace::kDirectoryPart, path);
      }
      const std::string text = LinkText(part.get(), shown);
      // An absolute target starts again at the root; a relative one goes on from the directory
      // holding the link, which walk still has open.
      if (text.starts_with('/')) Start(walk, true, path);
      std::deque<std::string> target = PartsOf(text);
      // The target's parts go before those still waiting: a link to "data/v2" with "RA.CFG" left
      // makes the queue data, v2, RA.CFG.
      parts.insert(parts.begin(), target.begin(), target.end());
      walk.through_link = true;
      continue;
    }
    if (last) {
      walk.name = std::move(name);
      return walk;
    }
    if (!S_ISDIR(info.st_mode)) {
      ThrowHostError(ENOTDIR, HostErrorPlace::kDirectoryPart, path);
    }
    // A followed link never enters directory_path under its own name, so for ".." cutting the last
    // part, "/srv/bbs" to "/srv", keeps the path in step with the descriptor.
    walk.directory_path = name == ".."
                              ? ParentPath(walk.directory_path)
                              : JoinHostPath(walk.directory_path, name);
    walk.directory = std::move(part);
  }
  // The queue ran out with no last part, as for "/" or a final link to it, so the directory itself
  // is the answer.
  walk.name = ".";
  return walk;
}

}  // namespace

WalkedPath WalkHostPath(const std::string& path, bool follow_last) {
  WalkedPath walk;
  Start(walk, path.starts_with('/'), path);
  return WalkOn(std::move(walk), path, follow_last);
}

WalkedPath WalkHostPathFrom(int directory, const std::string& directory_path,
                            const std::string& path, bool follow_last) {
  WalkedPath walk;
  if (path.starts_with('/')) {
    Start(walk, true, path);
  } else {
    // A duplicate, because the walk closes its descriptor when it moves on and the caller's must
    // stay open.
    walk.directory.Reset(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
    if (!walk.directory.open()) {
      ThrowHostError(errno, HostErrorPlace::kDirectoryPart, path);
    }
    walk.directory_path = directory_path;
  }
  return WalkOn(std::move(walk), path, follow_last);
}

}  // namespace velkorin::dos
