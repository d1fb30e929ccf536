// The failures of an update as PKZIP tells them: a damaged archive, a source
// that cannot be read, a write to the new archive that fails, what does not
// read back; and the turning of a failure of the file layer into one of
// these.
#pragma once

#include <cerrno>
#include <string>
#include <utility>

#include "platform/archivers/zip/zip_read_back.h"
#include "platform/archivers/zip/zip_writer.h"
#include "platform/failure/failure.h"

namespace velkorin::archivers {

// The host's words for an errno.
std::string Reason(int error);

[[noreturn]] void FailDamaged(const std::string& archive,
                              const std::string& problem);

[[noreturn]] void FailSource(const ZipSource& source, int error);

[[noreturn]] void FailWrite(const std::string& archive, int error);

// What did not read back, as a device error naming the entry.
[[noreturn]] void FailReadBack(const ReadBackProblem& problem);

// The host's errno of a failure of the file layer; a failure that carries
// none is told by its number.
inline int HostErrno(const Failure& failure) {
  if (failure.host_errno() != 0) return failure.host_errno();
  return failure.number() == ErrDiskFull ? ENOSPC : EIO;
}

// Runs `work`, turning a failure of the file layer into `fail`'s.
template <typename Work, typename Fail>
auto Translated(Work&& work, Fail&& fail) {
  try {
    return work();
  } catch (const ZipFailure&) {
    throw;
  } catch (const Failure& failure) {
    fail(HostErrno(failure));
    throw;  // not reached: `fail` throws
  }
}

}  // namespace velkorin::archivers
