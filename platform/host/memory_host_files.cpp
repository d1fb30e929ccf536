/*
 * Keeps a file system in memory as an ordered map from absolute path to node, where a file node
 * shares its contents with the handles opened on it. A path is first made a normalised key by
 * Absolute and then usually looked up by Find or Parent, which check the directories on the way.
 * Injected errors, read-only trees and a byte budget are set beforehand and consulted by the later
 * calls, which report failures as host errno values. Handles, directories and locks refer back
 * into the host, so it must outlive them.
 */
#include "platform/host/memory_host_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/host/host_error.h"
#include "platform/host/host_path.h"

namespace velkorin::dos {
namespace {

// Bits taken from the requested permissions of new files and directories: 0666 becomes 0644 and
// 0777 becomes 0755.
constexpr unsigned kUmask = 022;

// True for the top itself and for what lies under it. The character after the prefix must be a
// slash, so "/a/bc" is not below "/a/b".
bool IsBelow(const std::string& path, const std::string& top) {
  if (top == "/") return true;
  return path == top ||
         (path.size() > top.size() && path.compare(0, top.size(), top) == 0 &&
          path[top.size()] == '/');
}

std::string ParentOf(const std::string& path) {
  return SplitHostPath(path).directory;
}

// The root already ends in its slash; adding another would give "//", which matches no key.
std::string ChildPrefix(const std::string& directory) {
  return directory == "/" ? "/" : directory + "/";
}

}  // namespace

// An open handle. It holds the contents by shared pointer and not the node, so it goes on working
// after its file is renamed, replaced or removed.
class MemoryHostFiles::MemoryFile : public File {
 public:
  MemoryFile(MemoryHostFiles& owner, std::shared_ptr<std::string> data,
             std::string path, bool readable, bool writable, bool append)
      : owner_(owner),
        data_(std::move(data)),
        path_(std::move(path)),
        readable_(readable),
        writable_(writable),
        append_(append) {}

  std::size_t Read(char* data, std::size_t size) override {
    std::lock_guard lock(owner_.data_mutex_);
    CheckOpen(readable_);
    owner_.CheckInjected(path_);
    // At or past the end the answer is 0 bytes; the test also keeps the unsigned subtraction below
    // from wrapping.
    if (position_ >= data_->size()) return 0;
    std::size_t n = std::min<std::size_t>(size, data_->size() - position_);
    std::memcpy(data, data_->data() + position_, n);
    position_ += n;
    return n;
  }

  void Write(std::string_view data) override {
    std::lock_guard lock(owner_.data_mutex_);
    CheckOpen(writable_);
    owner_.CheckInjected(path_);
    owner_.CheckWritable(path_);
    // Append mode goes to the current end at every write, so data added through another handle is
    // not overwritten.
    if (append_) position_ = data_->size();
    // Only what the budget still allows is stored, so a full disk leaves a partial write behind:
    // with 3 bytes left, writing 5 stores 3 and then throws ENOSPC from Spend.
    std::uint64_t room = data.size();
    if (owner_.bytes_until_full_) {
      room = std::min<std::uint64_t>(room, *owner_.bytes_until_full_);
    }
    // A write after a seek past the end fills the gap with zero bytes; replace would throw for a
    // position beyond the end.
    if (position_ > data_->size()) data_->resize(position_);
    // Overwrites what exists and appends the rest: 5 bytes at position 8 of a 10-byte file replace
    // 2 and add 3, giving 13.
    data_->replace(position_,
                   std::min<std::size_t>(room, data_->size() - position_),
                   data.substr(0, room));
    position_ += room;
    // Charged with the full request, not with room, since the excess is what makes Spend throw.
    // Overwriting costs as much as extending.
    owner_.Spend(data.size(), path_);
    Touch();
  }

  std::size_t ReadAt(std::uint64_t offset, char* data,
                     std::size_t size) override {
    std::lock_guard lock(owner_.data_mutex_);
    CheckOpen(readable_);
    owner_.CheckInjected(path_);
    if (offset >= data_->size()) return 0;
    std::size_t n = std::min<std::size_t>(size, data_->size() - offset);
    std::memcpy(data, data_->data() + offset, n);
    return n;
  }

  // Borrows Write by setting the position and switching append off, then puts both back, also when
  // Write throws, so the sequential position does not move. The mutex is left to Write, which
  // takes it itself.
  void WriteAt(std::uint64_t offset, std::string_view data) override {
    const std::size_t position = position_;
    const bool append = append_;
    position_ = offset;
    append_ = false;
    try {
      Write(data);
    } catch (...) {
      position_ = position;
      append_ = append;
      throw;
    }
    position_ = position;
    append_ = append;
  }

  std::uint64_t CopyRangeFrom(File& source, std::uint64_t offset,
                              std::uint64_t length) override {
    CheckOpen(writable_);
    std::string buffer(static_cast<std::size_t>(length), '\0');
    // ReadAt may return less than asked, and the buffer shrinks to fit: 100 bytes wanted at offset
    // 90 of a 120-byte source copy 30, which is also the result.
    buffer.resize(source.ReadAt(offset, buffer.data(), buffer.size()));
    Write(buffer);
    return buffer.size();
  }

  HostFileInfo Info() override {
    std::lock_guard lock(owner_.data_mutex_);
    CheckOpen(true);
    owner_.CheckInjected(path_);
    HostFileInfo info;
    info.is_regular = true;
    info.size = data_->size();
    // A file without a name, never given or since removed, has no node; its size is still right,
    // and the other fields keep their defaults.
    if (const MemoryHostFiles::Node* node = FindNode()) {
      info.modified = node->modified;
      info.mode = node->mode;
      info.owner = node->owner;
      info.group = node->group;
      info.change_stamp = node->changes;
    }
    return info;
  }

  void SetOwnerAndMode(unsigned owner, unsigned group, unsigned mode) override {
    CheckOpen(true);
    owner_.CheckInjected(path_);
    MemoryHostFiles::Node* node = FindNode();
    if (node == nullptr) return;
    // Only root gives a file away; an ordinary user's change is left undone.
    if (owner_.uid_ == 0) {
      node->owner = owner;
      node->group = group;
    }
    // Keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file type
    // bits.
    node->mode = mode & 07777;
  }

  void SetModified(std::time_t when) override {
    CheckOpen(true);
    owner_.CheckWritable(path_);
    if (MemoryHostFiles::Node* node = FindNode()) node->modified = when;
  }

  std::uint64_t Size() override {
    CheckOpen(true);
    return data_->size();
  }

  void Seek(std::uint64_t offset) override {
    CheckOpen(true);
    position_ = offset;
  }

  void Truncate(std::uint64_t size) override {
    std::lock_guard lock(owner_.data_mutex_);
    CheckOpen(writable_);
    owner_.CheckWritable(path_);
    // Growth is charged before the resize, so a full disk leaves the contents as they were. Going
    // from 10 to 15 bytes costs 5; shrinking gives nothing back.
    if (size > data_->size()) owner_.Spend(size - data_->size(), path_);
    data_->resize(size);
    Touch();
  }

  void Sync() override {
    CheckOpen(true);
    owner_.CheckInjected(path_);
  }

  // Memory has no cache to drop.
  void DropCached(std::uint64_t, std::uint64_t) override {}

  // Only this handle is marked; the contents live on while a node or another handle shares them.
  void Close() override { closed_ = true; }

  const std::string& host_path() const override { return path_; }

  const std::shared_ptr<std::string>& data() const { return data_; }

 private:
  // A closed handle fails before the access right is looked at; a right the handle was not opened
  // with gives EBADF, as a descriptor would.
  void CheckOpen(bool allowed) const {
    if (closed_) throw Failure(ErrBadFileNameOrNumber, path_);
    if (!allowed) ThrowHostError(EBADF, HostErrorPlace::kFile, path_);
  }
  void Touch() {
    if (MemoryHostFiles::Node* node = FindNode()) {
      node->modified = std::time(nullptr);
      // The time counts whole seconds, so the counter is what tells apart two changes within the
      // same second.
      ++node->changes;
    }
  }
  // The node that holds this file's data, wherever it was renamed to.
  MemoryHostFiles::Node* FindNode() {
    auto it = owner_.nodes_.find(path_);
    // The path alone is not enough: after a rename or removal another file may have taken it, so
    // the contents pointer must match too.
    if (it != owner_.nodes_.end() && it->second.data == data_) {
      return &it->second;
    }
    // Falls back to a search through all nodes. Where two names share the contents, the first in
    // path order is returned.
    for (auto& [name, node] : owner_.nodes_) {
      if (node.data == data_) return &node;
    }
    return nullptr;
  }

  MemoryHostFiles& owner_;
  std::shared_ptr<std::string> data_;
  std::string path_;
  bool readable_;
  bool writable_;
  bool append_;
  bool closed_ = false;
  std::size_t position_ = 0;
};

MemoryHostFiles::MemoryHostFiles() : uid_(::getuid()), gid_(::getgid()) {
  // The root must exist from the start, because Parent looks it up for each top-level name.
  nodes_["/"] = NewNode(true, 0755, nullptr);
}

MemoryHostFiles::Node MemoryHostFiles::NewNode(
    bool is_directory, unsigned mode, std::shared_ptr<std::string> data) const {
  return Node{is_directory, mode, std::time(nullptr), std::move(data), uid_,
              gid_,         0};
}

// Creates each missing level in turn: "/a/b" makes "/a" and then "/a/b". A directory already there
// keeps its mode, while a plain file in the way is turned into a directory. Read-only trees and
// the budget are not consulted.
void MemoryHostFiles::AddDirectory(const std::string& path, unsigned mode) {
  std::string full = Absolute(path);
  std::string sofar;
  std::size_t start = 1;
  while (start <= full.size()) {
    std::size_t slash = full.find('/', start);
    if (slash == std::string::npos) slash = full.size();
    sofar += "/" + full.substr(start, slash - start);
    Node& node = nodes_[sofar];
    if (!node.is_directory) node = NewNode(true, mode, nullptr);
    start = slash + 1;
  }
}

// Puts a file in place without permission, read-only or budget checks, making its directories
// first. An existing file gets new contents, and handles already open on it keep the old.
void MemoryHostFiles::AddFile(const std::string& path, std::string contents,
                              unsigned mode) {
  std::string full = Absolute(path);
  if (ParentOf(full) != "/") AddDirectory(ParentOf(full));
  nodes_[full] =
      NewNode(false, mode, std::make_shared<std::string>(std::move(contents)));
}

// A missing path and a directory both give an empty string, the same as an empty file; injected
// errors are not raised.
std::string MemoryHostFiles::Contents(const std::string& path) const {
  auto it = nodes_.find(Absolute(path));
  if (it == nodes_.end() || it->second.is_directory) return {};
  return *it->second.data;
}

// Without a value there is no limit; with one, writes and growth count it down until it reaches
// zero.
void MemoryHostFiles::SetBytesUntilDiskFull(
    std::optional<std::uint64_t> bytes) {
  bytes_until_full_ = bytes;
}

// Holds for the path and everything below it, as CheckWritable tests with IsBelow.
void MemoryHostFiles::SetReadOnly(const std::string& path) {
  read_only_.push_back(Absolute(path));
}

void MemoryHostFiles::SetError(const std::string& path, int host_errno) {
  // Zero removes the injected error, so the path works again.
  if (host_errno == 0) {
    errors_.erase(Absolute(path));
  } else {
    errors_[Absolute(path)] = host_errno;
  }
}

// Works on the text alone, without asking whether anything exists. With "/w" as working directory,
// "../x/./y" becomes "/x/y". Map keys must have this form, or the same file would be found under
// one spelling and missed under another.
std::string MemoryHostFiles::Absolute(const std::string& path) const {
  if (path.find('\0') != std::string::npos) {
    throw Failure(ErrBadFileName, path);
  }
  std::string text =
      path.starts_with('/') ? path : working_directory_ + "/" + path;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string::npos) slash = text.size();
    std::string part = text.substr(start, slash - start);
    if (part == "..") {
      // Going up from the root stays at the root.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      if (part.size() > 255)
        ThrowHostError(ENAMETOOLONG, HostErrorPlace::kFile, path);
      parts.push_back(std::move(part));
    }
    start = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// Matches the exact path only, unlike a read-only mark, which covers the tree below.
void MemoryHostFiles::CheckInjected(const std::string& path) const {
  auto it = errors_.find(path);
  if (it != errors_.end()) {
    ThrowHostError(it->second, HostErrorPlace::kFile, path);
  }
}

void MemoryHostFiles::CheckWritable(const std::string& path) const {
  for (const std::string& top : read_only_) {
    if (IsBelow(path, top)) {
      ThrowHostError(EROFS, HostErrorPlace::kWrite, path);
    }
  }
}

void MemoryHostFiles::Spend(std::uint64_t bytes, const std::string& path) {
  if (!bytes_until_full_) return;
  if (bytes > *bytes_until_full_) {
    *bytes_until_full_ = 0;
    ThrowHostError(ENOSPC, HostErrorPlace::kWrite, path);
  }
  *bytes_until_full_ -= bytes;
}

// Expects a path from Absolute. Returns null with the reason in host_errno, but throws an injected
// error. The pointer stays good while other entries come and go, until its own entry is erased.
MemoryHostFiles::Node* MemoryHostFiles::Find(const std::string& path,
                                             int* host_errno) {
  CheckInjected(path);
  // Every directory on the way must be there and searchable.
  std::size_t slash = 0;
  // Visits each proper prefix: for "/a/b/c" it checks "/a" and "/a/b". The last part is only
  // looked up, so callers check its type and mode themselves.
  while ((slash = path.find('/', slash + 1)) != std::string::npos) {
    auto it = nodes_.find(path.substr(0, slash));
    if (it == nodes_.end()) {
      *host_errno = ENOENT;
      return nullptr;
    }
    if (!it->second.is_directory) {
      *host_errno = ENOTDIR;
      return nullptr;
    }
    // The owner's search bit decides, whatever user runs the program.
    if (!(it->second.mode & 0100)) {
      *host_errno = EACCES;
      return nullptr;
    }
  }
  auto it = nodes_.find(path);
  if (it == nodes_.end()) {
    *host_errno = ENOENT;
    return nullptr;
  }
  return &it->second;
}

MemoryHostFiles::Node* MemoryHostFiles::Parent(const std::string& path,
                                               HostErrorPlace place) {
  int host_errno = 0;
  Node* parent = Find(ParentOf(path), &host_errno);
  if (parent == nullptr) {
    // A missing or wrong directory is reported as a fault of the directory part, but a refused
    // search under the place the caller gave.
    ThrowHostError(
        host_errno,
        host_errno == EACCES ? place : HostErrorPlace::kDirectoryPart, path);
  }
  // Find checks the type of the directories before the last part, not of the last part itself.
  if (!parent->is_directory) {
    ThrowHostError(ENOTDIR, HostErrorPlace::kDirectoryPart, path);
  }
  return parent;
}

std::optional<HostFileInfo> MemoryHostFiles::Stat(const std::string& path) {
  std::string full = Absolute(path);
  int host_errno = 0;
  Node* node = Find(full, &host_errno);
  if (node == nullptr) {
    // Absence is an ordinary answer here; refused access and injected errors are thrown, so they
    // cannot be taken for a missing file.
    if (host_errno == ENOENT || host_errno == ENOTDIR) return std::nullopt;
    ThrowHostError(host_errno, HostErrorPlace::kFile, full);
  }
  HostFileInfo info;
  info.is_directory = node->is_directory;
  info.is_regular = !node->is_directory;
  info.owner = node->owner;
  info.group = node->group;
  // A directory has no contents to measure, its data pointer being null, so it gets a fixed size.
  info.size = node->is_directory ? 4096 : node->data->size();
  info.modified = node->modified;
  info.mode = node->mode;
  info.change_stamp = node->changes;
  return info;
}

std::vector<std::string> MemoryHostFiles::ListNames(
    const std::string& directory) {
  const std::string full = FindDirectory(directory);
  if (!(nodes_.at(full).mode & 0400)) {
    ThrowHostError(EACCES, HostErrorPlace::kDirectoryPart, full);
  }
  // Keys are sorted, so everything below the directory is one contiguous run starting at the
  // prefix. With "/a/b" and "/a/b/c" present, listing "/a" gives only "b". The names come out in
  // byte order.
  std::string prefix = ChildPrefix(full);
  std::vector<std::string> names;
  for (auto it = nodes_.lower_bound(prefix);
       it != nodes_.end() && it->first.starts_with(prefix); ++it) {
    std::string rest = it->first.substr(prefix.size());
    // The empty rest is the root, whose own key equals its prefix; a slash marks an entry of a
    // deeper level.
    if (!rest.empty() && rest.find('/') == std::string::npos) {
      names.push_back(rest);
    }
  }
  return names;
}

namespace {

// A directory of the fake, held by its path.
class MemoryDirectory : public HostDirectory {
 public:
  MemoryDirectory(MemoryHostFiles& host, std::string path)
      : host_(host), path_(std::move(path)) {}

  const std::string& path() const override { return path_; }
  std::vector<std::string> ListNames() override {
    return host_.ListNames(path_);
  }
  std::optional<HostFileInfo> Stat(const std::string& name) override {
    return host_.Stat(Part(name));
  }
  std::unique_ptr<File> OpenRead(const std::string& name,
                                 HostFileInfo& info) override {
    std::unique_ptr<File> file = host_.Open(Part(name), OpenMode::kRead);
    // Asked of the opened handle and not of the path, so the information belongs to the very file
    // returned.
    info = file->Info();
    return file;
  }

 private:
  // Accepts a single name only; an empty one would otherwise mean the directory itself, and one
  // with a slash would reach into another level.
  std::string Part(const std::string& name) const {
    if (name.empty() || name.find('/') != std::string::npos) {
      throw Failure(ErrBadFileName, JoinHostPath(path_, name));
    }
    return JoinHostPath(path_, name);
  }

  MemoryHostFiles& host_;
  std::string path_;
};

}  // namespace

std::unique_ptr<HostDirectory> MemoryHostFiles::OpenDirectory(
    const std::string& path) {
  const std::string full = FindDirectory(path);
  // Read permission is needed to open the directory, and ListNames checks it again at each
  // listing.
  if (!(nodes_.at(full).mode & 0400)) {
    ThrowHostError(EACCES, HostErrorPlace::kDirectoryPart, full);
  }
  return std::make_unique<MemoryDirectory>(*this, full);
}

// There is nothing to follow, since MakeSymbolicLink stores a second file node and not a link.
std::string MemoryHostFiles::FinalTarget(const std::string& path) {
  return Absolute(path);
}

std::unique_ptr<File> MemoryHostFiles::Open(const std::string& path,
                                            OpenMode mode,
                                            unsigned permissions) {
  std::string full = Absolute(path);
  // Called for its checks: a missing directory is then reported as such, before the file itself is
  // looked up.
  Parent(full, HostErrorPlace::kFile);
  int host_errno = 0;
  Node* node = Find(full, &host_errno);
  if (mode == OpenMode::kRead) {
    if (node == nullptr)
      ThrowHostError(host_errno, HostErrorPlace::kFile, full);
    if (node->is_directory) ThrowHostError(EISDIR, HostErrorPlace::kFile, full);
    if (!(node->mode & 0400)) {
      ThrowHostError(EACCES, HostErrorPlace::kFile, full);
    }
    return std::make_unique<MemoryFile>(*this, node->data, full, true, false,
                                        false);
  }
  if (mode == OpenMode::kUpdate) {
    if (node == nullptr)
      ThrowHostError(host_errno, HostErrorPlace::kFile, full);
    if (node->is_directory)
      ThrowHostError(EISDIR, HostErrorPlace::kWrite, full);
    CheckWritable(full);
    // Updating reads and writes, so both owner bits are needed; 0400 or 0200 alone is refused.
    if ((node->mode & 0600) != 0600) {
      ThrowHostError(EACCES, HostErrorPlace::kWrite, full);
    }
    return std::make_unique<MemoryFile>(*this, node->data, full, true, true,
                                        false);
  }
  if (node != nullptr) {
    if (mode == OpenMode::kCreateExclusive) {
      ThrowHostError(EEXIST, HostErrorPlace::kWrite, full);
    }
    if (node->is_directory)
      ThrowHostError(EISDIR, HostErrorPlace::kWrite, full);
    CheckWritable(full);
    if (!(node->mode & 0200)) {
      ThrowHostError(EACCES, HostErrorPlace::kWrite, full);
    }
    // The contents are emptied in place, so other handles on this file see it empty too. Appending
    // keeps them.
    if (mode == OpenMode::kCreate || mode == OpenMode::kCreateNoFollow) {
      node->data->clear();
      node->modified = std::time(nullptr);
    }
  } else {
    CheckWritable(full);
    // A new name changes its directory, so the directory's write bit decides.
    if (!(nodes_[ParentOf(full)].mode & 0200)) {
      ThrowHostError(EACCES, HostErrorPlace::kWrite, full);
    }
    // An exclusive file gets exactly the permissions asked for; the other modes lose the umask
    // bits.
    unsigned node_mode = mode == OpenMode::kCreateExclusive
                             ? permissions & 07777
                             : permissions & ~kUmask & 07777;
    node = &(nodes_[full] =
                 NewNode(false, node_mode, std::make_shared<std::string>()));
  }
  // Of the modes that reach this point only append may also read.
  return std::make_unique<MemoryFile>(*this, node->data, full,
                                      mode == OpenMode::kAppend, true,
                                      mode == OpenMode::kAppend);
}

std::unique_ptr<File> MemoryHostFiles::OpenUnnamed(
    const std::string& directory) {
  const std::string full = FindDirectory(directory);
  CheckInjected(full);
  CheckWritable(full);
  if (!(nodes_[full].mode & 0200)) {
    ThrowHostError(EACCES, HostErrorPlace::kWrite, full);
  }
  // No node is made, so the file cannot be listed or found. The handle carries the directory's
  // path, and errors or read-only marks set there apply to its writes.
  return std::make_unique<MemoryFile>(*this, std::make_shared<std::string>(),
                                      full, true, true, false);
}

// Gives an unnamed file its first name by a node that shares the handle's contents; what the
// handle writes later shows under the new name.
void MemoryHostFiles::NameUnnamed(File& file, const std::string& path) {
  std::string full = Absolute(path);
  auto* memory = dynamic_cast<MemoryFile*>(&file);
  // Only this host's own file type has contents that can be shared; other kinds of File are
  // refused.
  if (memory == nullptr) ThrowHostError(EBADF, HostErrorPlace::kWrite, full);
  CheckNewName(full);
  nodes_[full] = NewNode(false, 0600, memory->data());
}

void MemoryHostFiles::Remove(const std::string& path) {
  std::string full = Absolute(path);
  Node* parent = Parent(full, HostErrorPlace::kWrite);
  int host_errno = 0;
  Node* node = Find(full, &host_errno);
  if (node == nullptr) ThrowHostError(host_errno, HostErrorPlace::kWrite, full);
  if (node->is_directory) ThrowHostError(EISDIR, HostErrorPlace::kWrite, full);
  CheckWritable(full);
  // Removal depends on the directory's write bit, not on the file's own mode.
  if (!(parent->mode & 0200)) {
    ThrowHostError(EACCES, HostErrorPlace::kWrite, full);
  }
  nodes_.erase(full);
}

// Makes every check before it changes a node, so a refused rename leaves the tree as it was. Open
// handles find their renamed node again through the shared contents.
void MemoryHostFiles::Rename(const std::string& from, const std::string& to,
                             bool replace) {
  std::string source = Absolute(from);
  std::string target = Absolute(to);
  Parent(source, HostErrorPlace::kWrite);
  Node* target_parent = Parent(target, HostErrorPlace::kWrite);
  int host_errno = 0;
  Node* node = Find(source, &host_errno);
  if (node == nullptr)
    ThrowHostError(host_errno, HostErrorPlace::kWrite, source);
  CheckWritable(source);
  CheckWritable(target);
  if (!(nodes_[ParentOf(source)].mode & 0200) ||
      !(target_parent->mode & 0200)) {
    ThrowHostError(EACCES, HostErrorPlace::kWrite, source);
  }
  // Must come before the look at the target, which would find the source itself and fail with
  // EEXIST when replace is false.
  if (source == target) return;
  // A directory cannot move into itself: "/a" to "/a/b" would cut the tree off from the root.
  if (node->is_directory && IsBelow(target, source)) {
    ThrowHostError(EINVAL, HostErrorPlace::kWrite, target);
  }
  Node* existing = Find(target, &host_errno);
  // A target is replaced only by its own kind, and a directory only when it is empty.
  if (existing != nullptr) {
    if (!replace) ThrowHostError(EEXIST, HostErrorPlace::kWrite, target);
    if (existing->is_directory && !node->is_directory) {
      ThrowHostError(EISDIR, HostErrorPlace::kWrite, target);
    }
    if (!existing->is_directory && node->is_directory) {
      ThrowHostError(ENOTDIR, HostErrorPlace::kWrite, target);
    }
    if (existing->is_directory && !ListNames(target).empty()) {
      ThrowHostError(ENOTEMPTY, HostErrorPlace::kWrite, target);
    }
  }
  // The children are taken out first and put back after the loop, so the iteration never meets
  // keys it has just added. Moving "/a" to "/b" turns "/a/x" into "/b/x".
  std::map<std::string, Node> moved;
  std::string prefix = ChildPrefix(source);
  for (auto it = nodes_.lower_bound(prefix);
       it != nodes_.end() && it->first.starts_with(prefix);) {
    moved[ChildPrefix(target) + it->first.substr(prefix.size())] =
        std::move(it->second);
    it = nodes_.erase(it);
  }
  Node moved_node = std::move(nodes_[source]);
  nodes_.erase(source);
  nodes_[target] = std::move(moved_node);
  for (auto& [name, moved_child] : moved) nodes_[name] = std::move(moved_child);
}

// The checks shared by the calls that make a new entry: the parent exists and is writable, the
// name is free and the tree is not read-only. Expects a path from Absolute.
void MemoryHostFiles::CheckNewName(const std::string& full) {
  Node* parent = Parent(full, HostErrorPlace::kWrite);
  int host_errno = 0;
  if (Find(full, &host_errno) != nullptr) {
    ThrowHostError(EEXIST, HostErrorPlace::kWrite, full);
  }
  CheckWritable(full);
  if (!(parent->mode & 0200)) {
    ThrowHostError(EACCES, HostErrorPlace::kWrite, full);
  }
}

void MemoryHostFiles::MakeDirectory(const std::string& path,
                                    unsigned permissions) {
  std::string full = Absolute(path);
  CheckNewName(full);
  nodes_[full] = NewNode(true, permissions & ~kUmask & 07777, nullptr);
}

void MemoryHostFiles::SetPermissions(const std::string& path, unsigned mode) {
  std::string full = Absolute(path);
  int host_errno = 0;
  Node* node = Find(full, &host_errno);
  if (node == nullptr) ThrowHostError(host_errno, HostErrorPlace::kWrite, full);
  CheckWritable(full);
  // The mode is taken as given, without the umask that applies at creation.
  node->mode = mode & 07777;
}

// Returns the normalised path, which callers use as a key, after making sure it names a directory.
std::string MemoryHostFiles::FindDirectory(const std::string& path) {
  std::string full = Absolute(path);
  int host_errno = 0;
  Node* node = Find(full, &host_errno);
  if (node == nullptr) {
    ThrowHostError(host_errno, HostErrorPlace::kDirectoryPart, full);
  }
  if (!node->is_directory) {
    ThrowHostError(ENOTDIR, HostErrorPlace::kDirectoryPart, full);
  }
  return full;
}

void MemoryHostFiles::ChangeWorkingDirectory(const std::string& path) {
  // Assigned only once FindDirectory has succeeded, so a failed change keeps the old directory.
  working_directory_ = FindDirectory(path);
}

std::string MemoryHostFiles::WorkingDirectory() { return working_directory_; }

bool MemoryHostFiles::IsExecutable(const std::string& path) {
  std::string full = Absolute(path);
  int host_errno = 0;
  Node* node = Find(full, &host_errno);
  // A missing path gives false and a directory never counts, though its search bit is the same
  // 0100.
  return node != nullptr && !node->is_directory && (node->mode & 0100) != 0;
}

// Answers from existence and the read-only trees; mode bits play no part.
bool MemoryHostFiles::MayWrite(const std::string& path) {
  const std::string full = Absolute(path);
  int host_errno = 0;
  if (Find(full, &host_errno) == nullptr) return false;
  for (const std::string& top : read_only_) {
    if (IsBelow(full, top)) return false;
  }
  return true;
}

std::optional<std::uint64_t> MemoryHostFiles::FreeSpace(
    const std::string& path) {
  std::string full = Absolute(path);
  int host_errno = 0;
  if (Find(full, &host_errno) == nullptr) return std::nullopt;
  // Empty also when no budget is set, so an unlimited disk and an unknown path give the same
  // answer.
  return bytes_until_full_;
}

std::string MemoryHostFiles::MakeUniqueDirectory(const std::string& prefix) {
  std::string suffix = std::to_string(++unique_directories_);
  // Pads the counter to six digits: the first call with "/tmp/x" makes "/tmp/x000001", the 41st
  // "/tmp/x000041". A name already taken throws EEXIST, and the next call moves on to the next
  // number.
  std::string path = prefix + std::string(6 - suffix.size() % 7, '0') + suffix;
  MakeDirectory(path, 0700);
  return Absolute(path);
}

void MemoryHostFiles::MakeSymbolicLink(const std::string& target,
                                       const std::string& path) {
  std::string full = Absolute(path);
  CheckNewName(full);
  int host_errno = 0;
  Node* to = Find(Absolute(target), &host_errno);
  // The target must already exist and be a file, as its node is copied.
  if (to == nullptr || to->is_directory) {
    ThrowHostError(ENOENT, HostErrorPlace::kWrite, target);
  }
  // The copy shares the contents, so a write through either name shows in both, while mode and
  // times go separate ways afterwards. Removing the target leaves this name usable.
  nodes_[full] = *to;
}

void MemoryHostFiles::RemoveTree(const std::string& path) {
  std::string full = Absolute(path);
  int host_errno = 0;
  // Nothing to remove is not an error, so cleaning up twice works.
  if (Find(full, &host_errno) == nullptr) return;
  CheckWritable(full);
  std::string prefix = ChildPrefix(full);
  // Keys below "/a" lie between "/a/" and "/a/" followed by the highest byte; "/ab" falls outside.
  // The directory's own key lacks the slash and is erased separately.
  nodes_.erase(nodes_.lower_bound(prefix), nodes_.lower_bound(prefix + '\xff'));
  nodes_.erase(full);
}

void MemoryHostFiles::SyncDirectory(const std::string& path) {
  // Nothing needs flushing; the call only fails for a path that is not a directory.
  FindDirectory(path);
}

namespace {

// Gives its hold back when destroyed. It refers to the host's lock table, which must still exist
// then.
class MemoryLock : public HeldLock {
 public:
  MemoryLock(std::map<std::string, int>& locks, std::string path)
      : locks_(locks), path_(std::move(path)) {}
  ~MemoryLock() override {
    int& held = locks_[path_];
    // One shared holder fewer, 2 to 1, or an exclusive hold of -1 back to 0.
    held = held > 0 ? held - 1 : 0;
  }

 private:
  std::map<std::string, int>& locks_;
  std::string path_;
};

}  // namespace

// Never waits: the timeout is ignored and a conflict throws at once. The file must exist.
std::unique_ptr<HeldLock> MemoryHostFiles::Lock(const std::string& path,
                                                LockKind kind,
                                                std::chrono::milliseconds) {
  const std::string absolute = Absolute(path);
  CheckInjected(absolute);
  int host_errno = 0;
  if (Find(absolute, &host_errno) == nullptr) {
    ThrowHostError(host_errno, HostErrorPlace::kFile, path);
  }
  // A count per path: 0 is free, a positive number counts shared holders and -1 is one exclusive
  // holder. After two shared locks it is 2, and an exclusive request fails until both are
  // released.
  int& held = locks_[absolute];
  if (held < 0 || (held > 0 && kind == LockKind::kExclusive)) {
    throw Failure(ErrPermissionDenied, path);
  }
  held = kind == LockKind::kExclusive ? -1 : held + 1;
  return std::make_unique<MemoryLock>(locks_, absolute);
}

}  // namespace velkorin::dos
