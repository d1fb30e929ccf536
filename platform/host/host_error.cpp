#include "platform/host/host_error.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace velkorin {

// The one table from host errors to error numbers.
//
// Access: EACCES is what the host says when permission bits refuse an open,
// a delete or a search; DOS answered those with "access denied", our 75.
// EPERM on a write (an immutable or append-only file, a sealed file) is a
// file the host keeps locked, our 70, like EROFS for a write-protected disk;
// elsewhere EPERM counts as access refused, 75. A name that is already taken
// (EEXIST, ENOTEMPTY) and a rename across file systems (EXDEV) are refused
// access as well, 75.
int ErrorNumberForHostError(int host_errno, HostErrorPlace place) {
  switch (host_errno) {
    case ENOENT:
      return place == HostErrorPlace::kDirectoryPart ? ErrPathNotFound
                                                     : ErrFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return ErrPathNotFound;
    case EACCES:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EXDEV:
      return ErrPathFileAccess;
    case EPERM:
      return place == HostErrorPlace::kWrite ? ErrPermissionDenied
                                             : ErrPathFileAccess;
    case EROFS:
      return ErrPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrDiskFull;
    case EMFILE:
    case ENFILE:
      return ErrTooManyFiles;
    case EIO:
      return ErrDeviceIoError;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return ErrBadFileName;
    case EBUSY:
    case ETXTBSY:
      return ErrFileAlreadyOpen;
    case ENXIO:
    case ENODEV:
      return ErrDeviceUnavailable;
    case ENOMEDIUM:
      return ErrDiskNotReady;
    case EMEDIUMTYPE:
      return ErrDiskMediaError;
    case EBADF:
      return ErrBadFileNameOrNumber;
    case ENOMEM:
      return ErrOutOfMemory;
    default:
      return ErrDeviceIoError;
  }
}

void ThrowHostError(int host_errno, HostErrorPlace place, std::string item) {
  throw Failure(ErrorNumberForHostError(host_errno, place), std::move(item),
                std::strerror(host_errno), host_errno);
}

}  // namespace velkorin
