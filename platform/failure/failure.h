// Numbered failures: every error the programs can meet carries a DOS error
// number. It is thrown where it happens and caught in one place per program.
#pragma once

#include <stdexcept>
#include <string>

namespace velkorin {

enum ErrorNumber : int {
  ErrIllegalFunctionCall = 5,
  ErrOutOfMemory = 7,
  ErrBadFileNameOrNumber = 52,
  ErrFileNotFound = 53,
  ErrFileAlreadyOpen = 55,
  ErrDeviceIoError = 57,
  ErrDiskFull = 61,
  ErrInputPastEnd = 62,
  ErrBadFileName = 64,
  ErrTooManyFiles = 67,
  ErrDeviceUnavailable = 68,
  ErrPermissionDenied = 70,
  ErrDiskNotReady = 71,
  ErrDiskMediaError = 72,
  ErrPathFileAccess = 75,
  ErrPathNotFound = 76,
  ErrVirusOrProblem = 255,
};

// The one exception type. `item` optionally names the file or pattern that
// the failure concerns (empty when the caller's own notion applies): a DOS
// path, or a host path (beginning with '/') where the host refused it.
// `reason` is the system's own word for it (the host's error text, or what
// the raiser knows), empty when the number says all. `host_errno` is the
// host's own error when the host gave one (0 otherwise), for a caller that
// tells its own outcome by it.
class Failure : public std::runtime_error {
 public:
  explicit Failure(int number, std::string item = {}, std::string reason = {},
                   int host_errno = 0);
  int number() const { return number_; }
  const std::string& item() const { return item_; }
  const std::string& reason() const { return reason_; }
  int host_errno() const { return host_errno_; }

 private:
  int number_;
  std::string item_;
  std::string reason_;
  int host_errno_;
};

// The DOS name of an error number: "Path not found", "Disk full".
std::string ErrorName(int number);

}  // namespace velkorin
