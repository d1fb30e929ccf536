// Who a program runs as. Root started in a start directory whose
// VELKORIN.CFG another user owns becomes that user before it opens anything
// else, so that whatever that user set up on the board (a link, a file)
// reaches nothing that user could not already read or write.
#pragma once

#include <optional>
#include <string>

namespace velkorin::dos {

// The user who chose what `path` holds, when the process runs as root and
// that is another user: the owner of a symbolic link there when it is not
// root's, else the owner of the file it names. Nothing for a process that
// is not root's, a file of root's or a missing one.
std::optional<unsigned> OtherUserOwning(const std::string& path);

// Whether the process runs as root (its effective user).
bool RunsAsRoot();

// Takes user `uid`'s identity for good: the user's groups, then group,
// then real, effective and saved user ids, none of root's kept. Returns the
// user's name. A user without an account here, or a step the host refuses,
// fails with 70; the process may then still be root's and must go no
// further.
std::string BecomeUser(unsigned uid);

}  // namespace velkorin::dos
