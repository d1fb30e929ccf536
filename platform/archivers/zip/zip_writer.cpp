#include "platform/archivers/zip/zip_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>

#include "platform/archivers/pool/worker_pool.h"
#include "platform/archivers/zip/small_entry.h"
#include "platform/archivers/zip/streamed_entry.h"
#include "platform/archivers/zip/temporary_archive.h"
#include "platform/archivers/zip/update_state.h"
#include "platform/archivers/zip/whole_batches.h"
#include "platform/archivers/zip/zip_failures.h"
#include "platform/archivers/zip/zip_format.h"
#include "platform/archivers/zip/zip_parse.h"
#include "platform/archivers/zip/zip_read_back.h"
#include "platform/dos/shell/command_parser.h"
#include "platform/host/host_error.h"
#include "platform/host/host_system.h"

namespace velkorin::archivers {
namespace {

using dos::File;
using dos::HostFileInfo;
using dos::HostFiles;

// Each name once: the first source of a name wins. Names are matched
// without regard to case, through a map, as an add of a file database
// can hold thousands of them.
std::vector<ZipSource> DistinctSources(const std::vector<ZipSource>& sources) {
  std::vector<ZipSource> to_add;
  to_add.reserve(sources.size());
  std::unordered_set<std::string> names;
  for (const ZipSource& source : sources) {
    if (names.insert(dos::UpperCase(source.entry_name)).second) {
      to_add.push_back(source);
    }
  }
  return to_add;
}

}  // namespace

ZipFailure::ZipFailure(int exit_code, int number, std::string message)
    : Failure(number, message),
      exit_code_(exit_code),
      message_(std::move(message)) {}

ZipFailure::ZipFailure(int exit_code, int number, std::string message,
                       std::string source, std::string source_reason)
    : ZipFailure(exit_code, number, std::move(message)) {
  source_ = std::move(source);
  source_reason_ = std::move(source_reason);
}

ZipUpdate::ZipUpdate(HostFiles& host, std::string archive_host_path)
    : state_(std::make_unique<State>(host, std::move(archive_host_path))) {
  State& s = *state_;
  const std::string& archive = s.archive;
  try {
    s.old_file = host.Open(archive, dos::OpenMode::kRead);
  } catch (const Failure& failure) {
    const int error = HostErrno(failure);
    if (error == EISDIR) {
      throw ZipFailure(kZipCannotOpenArchive, ErrPathFileAccess,
                       archive + " is not a file");
    }
    if (error != ENOENT) {
      throw ZipFailure(kZipCannotOpenArchive,
                       ErrorNumberForHostError(error, HostErrorPlace::kFile),
                       "can't open " + archive + ": " + Reason(error));
    }
  }
  if (s.old_file) {
    const HostFileInfo info =
        Translated([&] { return s.old_file->Info(); },
                   [&](int error) { FailDamaged(archive, Reason(error)); });
    if (!info.is_regular) {
      throw ZipFailure(kZipCannotOpenArchive, ErrPathFileAccess,
                       archive + " is not a file");
    }
    s.old = ReadOldArchive(*s.old_file, info, archive);
    for (const ArchivedEntry& entry : s.old.contents.headers) {
      s.held_names.insert(dos::UpperCase(entry.name));
      s.holds_aes = s.holds_aes || entry.method == kMethodAes;
    }
  }
  s.out.emplace(host, archive);
}

ZipUpdate::~ZipUpdate() = default;

const std::string& ZipUpdate::archive() const { return state_->archive; }

bool ZipUpdate::old_holds_aes() const { return state_->holds_aes; }

void ZipUpdate::OverlapAdds() { state_->overlap = true; }

void ZipUpdate::Add(const std::vector<ZipSource>& sources,
                    const ZipOptions& options, const ZipProgress& progress) {
  State& s = *state_;
  s.FailIfBroken();
  const int threads = options.threads > 0 ? options.threads : UsableCores();
  s.read_back = s.read_back && options.read_back;
  s.compare_carried = s.compare_carried && options.compare_carried;
  s.threads = std::max(s.threads, threads);
  s.broken = true;  // until every source is in
  s.window.Fit(threads);
  // This add's small files are opened and queued while the pool deflates
  // the ones held over, which are written first.
  std::unique_ptr<AddUnderWay> add =
      s.Begin(DistinctSources(sources), options, threads);
  try {
    s.WriteHeldOver(progress, options.archived_from_copy);
  } catch (ZipFailure& failure) {
    failure.set_of_add_before();
    throw;
  }
  if (!s.Write(*add, progress, options.archived_from_copy, s.overlap)) {
    s.held_over = std::move(add);
  }
  s.out->Flush();
  s.broken = false;
}

void ZipUpdate::Commit(
    const std::function<void(const ZipSource&)>& archived_from_copy) {
  State& s = *state_;
  s.FailIfBroken();
  s.broken = true;
  s.WriteHeldOver({}, archived_from_copy);
  s.broken = false;
  TemporaryArchive& out = *s.out;
  // The directory in the old archive's order, each entry replaced in its
  // place, then the new names in the order they were added. The entries
  // the adds wrote lie first in the file; what the old archive keeps is
  // copied after them, once, in its order, and the directory written after
  // that from the old one's, a header at a time.
  std::vector<bool> replaced(s.old.contents.size());
  const std::uint64_t copies_from = out.offset();
  const Carried carried = s.CopyCarried(replaced);
  const std::uint64_t directory_offset =
      s.WriteDirectory(copies_from, replaced);
  out.Sync();
  if (s.read_back) {
    s.ReadBackAll(copies_from, directory_offset, replaced, carried);
  }
  if (s.old_file) s.old_file->Close();
  out.PutInPlace();
}

void UpdateZipArchive(HostFiles& host, const std::string& archive_host_path,
                      const std::vector<ZipSource>& sources,
                      const ZipOptions& options, const ZipProgress& progress) {
  ZipUpdate update(host, archive_host_path);
  update.Add(sources, options, progress);
  update.Commit();
}

}  // namespace velkorin::archivers
