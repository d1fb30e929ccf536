/*
 * Throws each kind of archive failure as a ZipFailure holding a kZip code, an error number and a
 * message. Source and write failures start from an errno, which picks the number and supplies the
 * words through Reason; damage and read-back failures have fixed numbers.
 */
#include "platform/archivers/zip/zip_failures.h"

#include <cerrno>
#include <cstring>

#include "platform/host/host_error.h"

namespace velkorin::archivers {

std::string Reason(int error) { return std::strerror(error); }

[[noreturn]] void FailDamaged(const std::string& archive,
                              const std::string& problem) {
  throw ZipFailure(
      kZipDamagedArchive, ErrBadFileNameOrNumber,
      archive + " is not a ZIP archive or is damaged (" + problem + ")");
}

[[noreturn]] void FailSource(const ZipSource& source, int error) {
  // The path and the bare reason also go along apart from the message, which names the entry as
  // the archive knows it.
  throw ZipFailure(kZipCannotReadSource,
                   ErrorNumberForHostError(error, HostErrorPlace::kFile),
                   "can't read " + source.entry_name + ": " + Reason(error),
                   source.host_path, Reason(error));
}

[[noreturn]] void FailWrite(const std::string& archive, int error) {
  // A spent quota and a file grown past its size limit count as a full disk too; that message
  // leaves out the errno's words.
  const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
  throw ZipFailure(full ? kZipDiskFull : kZipCannotWriteArchive,
                   ErrorNumberForHostError(error, HostErrorPlace::kWrite),
                   (full ? "disk full writing " : "can't write ") + archive +
                       (full ? "" : ": " + Reason(error)));
}

// What did not read back, as a device error naming the entry.
[[noreturn]] void FailReadBack(const ReadBackProblem& problem) {
  throw ZipFailure(kZipDamagedArchive, ErrDeviceIoError,
                   "what was written does not read back" +
                       (problem.entry.empty() ? "" : ": " + problem.entry) +
                       " (" + problem.reason + ")");
}

}  // namespace velkorin::archivers
