/*
 * Finds whose files a root process was pointed at, and gives up root for that user.
 * OtherUserOwning only looks and answers nothing unless the effective user is root, while
 * BecomeUser looks up the account, collects its groups and then changes the ids of the whole
 * process. A step that fails on the way there ends in a Failure with ErrPermissionDenied.
 */
#include "platform/host/host_identity.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/failure/failure.h"

namespace velkorin::dos {
namespace {

[[noreturn]] void FailToBecome(const std::string& user, int host_errno) {
  throw Failure(ErrPermissionDenied, user, std::strerror(host_errno),
                host_errno);
}

struct Account {
  std::string name;
  gid_t group = 0;
};

Account AccountOf(unsigned uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  const int result = ::getpwuid_r(static_cast<uid_t>(uid), &entry,
                                  buffer.data(), buffer.size(), &found);
  // For an unknown uid getpwuid_r may return 0 with a null result, so ENOENT takes the place of
  // the absent error.
  if (found == nullptr) {
    throw Failure(ErrPermissionDenied, "user " + std::to_string(uid),
                  "no account here", result != 0 ? result : ENOENT);
  }
  return {entry.pw_name, entry.pw_gid};
}

std::vector<gid_t> GroupsOf(const Account& account) {
  int count = 32;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // When the array is too small, getgrouplist fails and puts the needed number in count: with 40
  // groups the first call fails, the vector grows to 40 and the second call fills it.
  while (::getgrouplist(account.name.c_str(), account.group, groups.data(),
                        &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
  }
  // Cut to what was filled in, since the zeros left over would hand group 0, root's, to setgroups.
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

}  // namespace

bool RunsAsRoot() { return ::geteuid() == 0; }

std::optional<unsigned> OtherUserOwning(const std::string& path) {
  if (!RunsAsRoot()) return std::nullopt;
  struct stat link;
  if (::lstat(path.c_str(), &link) != 0) return std::nullopt;
  if (S_ISLNK(link.st_mode) && link.st_uid != 0) return link.st_uid;
  struct stat file;
  if (::stat(path.c_str(), &file) != 0 || file.st_uid == 0) {
    return std::nullopt;
  }
  return file.st_uid;
}

std::string BecomeUser(unsigned uid) {
  const Account account = AccountOf(uid);
  const std::vector<gid_t> groups = GroupsOf(account);
  const auto user = static_cast<uid_t>(uid);
  // The user id goes last, because without root's the process could no longer change its groups.
  if (::setgroups(groups.size(), groups.data()) != 0 ||
      ::setresgid(account.group, account.group, account.group) != 0 ||
      ::setresuid(user, user, user) != 0) {
    FailToBecome(account.name, errno);
  }
  uid_t real, effective, saved;
  gid_t real_group, effective_group, saved_group;
  if (::getresuid(&real, &effective, &saved) != 0 ||
      ::getresgid(&real_group, &effective_group, &saved_group) != 0 ||
      real != user || effective != user || saved != user ||
      effective_group != account.group || ::setuid(0) == 0) {
    FailToBecome(account.name, EPERM);
  }
  return account.name;
}

}  // namespace velkorin::dos
