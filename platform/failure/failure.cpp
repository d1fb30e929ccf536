/*
 * Builds the exception that carries a numbered error, and turns such a number into words. The
 * what() text is composed once, at construction, from the number and item alone; the reason and
 * host errno are only kept for the getters. ErrorName works from a bare number and needs no
 * Failure object.
 */
#include "platform/failure/failure.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace velkorin {
namespace {

// Error 53 with item "A.TXT" gives "error 53: A.TXT"; an empty item gives just "error 53".
std::string Describe(int number, const std::string& item) {
  std::string text = "error " + std::to_string(number);
  if (!item.empty()) text += ": " + item;
  return text;
}

}  // namespace

// The base class is initialised first, so Describe reads item before it is moved into item_.
Failure::Failure(int number, std::string item, std::string reason,
                 int host_errno)
    : std::runtime_error(Describe(number, item)),
      number_(number),
      item_(std::move(item)),
      reason_(std::move(reason)),
      host_errno_(host_errno) {}

std::string ErrorName(int number) {
  switch (number) {
    case ErrIllegalFunctionCall:
      return "Illegal function call";
    case ErrOutOfMemory:
      return "Out of memory";
    case ErrBadFileNameOrNumber:
      return "Bad file name or number";
    case ErrFileNotFound:
      return "File not found";
    case ErrFileAlreadyOpen:
      return "File already open";
    case ErrDeviceIoError:
      return "Device I/O error";
    case ErrDiskFull:
      return "Disk full";
    case ErrInputPastEnd:
      return "Input past end of file";
    case ErrBadFileName:
      return "Bad file name";
    case ErrTooManyFiles:
      return "Too many files";
    case ErrDeviceUnavailable:
      return "Device unavailable";
    case ErrPermissionDenied:
      return "Permission denied";
    case ErrDiskNotReady:
      return "Disk not ready";
    case ErrDiskMediaError:
      return "Disk-media error";
    case ErrPathFileAccess:
      return "Path/File access error";
    case ErrPathNotFound:
      return "Path not found";
    case ErrVirusOrProblem:
      return "Virus or problem detected";
    default:
      // 128 + n: ended by signal n, as shells count it.
      if (number > 128 && number < 192) return "Interrupted";
      // 128 and unlisted numbers from 192 up end here too.
      return "Unexpected error " + std::to_string(number);
  }
}

}  // namespace velkorin
