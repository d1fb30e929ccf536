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
// the failure concerns (empty when the caller's own notion applies).
class Failure : public std::runtime_error {
 public:
  explicit Failure(int number, std::string item = {});
  int number() const { return number_; }
  const std::string& item() const { return item_; }

 private:
  int number_;
  std::string item_;
};

// Where a host error happened, for the table below: some errno values mean
// different things on the file itself and on a directory on its way.
enum class HostErrorPlace { kFile, kDirectoryPart, kWrite };

// The one table from host errors (errno values) to error numbers.
int ErrorNumberForHostError(int host_errno, HostErrorPlace place);

// Throws Failure for the host error, with the item named.
[[noreturn]] void ThrowHostError(int host_errno, HostErrorPlace place,
                                 std::string item = {});

}  // namespace velkorin
