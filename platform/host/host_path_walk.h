// The way to a host path, taken one part at a time so that no symbolic link
// of another user's is followed on it. Root running on a board that another
// user owns would otherwise read, write or append to whatever a link that
// user planted names, though that user may not.
#pragma once

#include <string>

#include "platform/host/descriptor.h"

namespace velkorin::dos {

// Whether a symbolic link of this owner is followed: root's and this
// process's user's are, any other user's is not.
bool MayFollowLinkOf(unsigned owner);

// Where a walk ended: the directory that holds the path's last part, opened
// with O_PATH, the directory's path with every link on the way worked out,
// and the last part's name ("." when the path ends at a directory).
struct WalkedPath {
  Descriptor directory;
  std::string directory_path;
  std::string name;
  bool through_link = false;  // whether a link was followed on the way
};

// Walks `path`: each part is opened with O_PATH | O_NOFOLLOW in the
// directory before it and judged by fstat on that descriptor, so no part
// can turn into a link between the look and the step. A symbolic link is
// read and its text walked in its place when MayFollowLinkOf its owner;
// another user's link fails with 75 naming it. With `follow_last` a link
// in the last part is followed too, else the last part is left for the
// caller to open (with O_NOFOLLOW, relative to `directory`). A directory
// part that is missing or no directory fails as the host's open would; a
// missing last part is no failure.
WalkedPath WalkHostPath(const std::string& path, bool follow_last);

// The same walk, a relative `path` taken from `directory` (a descriptor of
// the directory `directory_path`, kept by the caller) instead of the
// working directory: what a held directory's open of a link goes along.
WalkedPath WalkHostPathFrom(int directory, const std::string& directory_path,
                            const std::string& path, bool follow_last);

}  // namespace velkorin::dos
