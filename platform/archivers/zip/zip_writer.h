// Adding files to a ZIP archive that PKUNZIP 2.04g reads: deflated entries
// (in parallel for large files), the traditional encryption, DOS dates and
// attributes, no extensions. An update is written beside the archive, flushed
// to the disk, read back from it (every new entry decrypted and inflated,
// what the old archive keeps compared with it) and only then renamed into
// place, so the old archive stays whole through any
// failure or crash, and a byte spoiled on its way to the disk is found.
//
// Works on host paths; the DOS side (names, wildcards) is pkzip_command's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/failure/failure.h"
#include "platform/host/host_files.h"

namespace velkorin::archivers {

// PKZIP's exit codes.
inline constexpr int kZipDone = 0;
inline constexpr int kZipDamagedArchive = 3;
inline constexpr int kZipNothingMatched = 12;
inline constexpr int kZipDiskFull = 14;
inline constexpr int kZipBadSwitch = 16;
// PKZIP's 18, a file it could not open or read, for each of the four things
// that give it here: a file to add (not opened or read, a directory, or one
// that changed while it was read); the archive (not opened or created, or
// not a file); a write to the new archive that failed, not for room; an
// update that cannot go on (an earlier add of it failed part-way, an entry
// outgrew its size fields, the host refused what it needed).
inline constexpr int kZipCannotReadSource = 18;
inline constexpr int kZipCannotOpenArchive = 18;
inline constexpr int kZipCannotWriteArchive = 18;
inline constexpr int kZipCannotGoOn = 18;

// A failure of an update: the DOS error number of what went wrong (the
// Failure's number, 53 for a missing file, 61 for a full disk, ...), the exit
// code PKZIP gives for it, and a one-line message for the user.
class ZipFailure : public Failure {
 public:
  ZipFailure(int exit_code, int number, std::string message);
  // A source file that could not be read, or changed while it was read:
  // its host path and the host's reason too.
  ZipFailure(int exit_code, int number, std::string message, std::string source,
             std::string source_reason);
  int exit_code() const { return exit_code_; }
  // Whether it is of an add before the one that gave it: a small file that
  // add left to be written (ZipUpdate::OverlapAdds).
  bool of_add_before() const { return of_add_before_; }
  void set_of_add_before() { of_add_before_ = true; }
  const std::string& message() const { return message_; }
  const std::string& source() const { return source_; }  // empty: none
  const std::string& source_reason() const { return source_reason_; }

 private:
  int exit_code_;
  std::string message_;
  std::string source_;
  std::string source_reason_;
  bool of_add_before_ = false;
};

struct ZipSource {
  ZipSource(std::string host_path, std::string entry_name,
            std::shared_ptr<dos::HostDirectory> directory = nullptr,
            std::optional<std::uint64_t> listed_size = std::nullopt)
      : host_path(std::move(host_path)),
        entry_name(std::move(entry_name)),
        directory(std::move(directory)),
        listed_size(listed_size) {}

  std::string host_path;
  std::string entry_name;  // the name in the archive ("CONFIG.RA")
  // Where a listing found it: the directory held open, in which it is
  // opened (by the last part of `host_path`), and its size as listed, which
  // decides how it is made (the file as opened is what is written). Without
  // them it is looked at and opened along its path.
  std::shared_ptr<dos::HostDirectory> directory;
  std::optional<std::uint64_t> listed_size;
};

// How a password encrypts: as PKZIP 2.0 did (what PKUNZIP 2.04g reads), or
// with AES-256 as WinZip's AE-2 (what 7-Zip and bsdtar read).
enum class ZipEncryption { kTraditional, kAes256 };

struct ZipOptions {
  int level = 9;                        // 1 to 9, as zlib counts them
  std::optional<std::string> password;  // code page 437 bytes
  int threads = 0;                      // 0: every core this process may use
  // The largest piece a large file is cut into (smaller with many cores).
  std::size_t chunk_size = std::size_t{4} << 20;
  // Read the new archive back from the disk before it takes the name.
  bool read_back = true;
  // In that read-back, compare what was copied from the old archive with
  // the old archive (left out only to measure what it costs).
  bool compare_carried = true;
  // What the password encrypts with.
  ZipEncryption encryption = ZipEncryption::kTraditional;
  // Told of each source that kept changing while it was read (once more
  // after a first change) and was archived from one copy of it, which may
  // be torn; none when empty.
  std::function<void(const ZipSource&)> archived_from_copy;
};

// Receives what an archiver shows while it works, in pieces:
// "  Adding: CONFIG.RA  Deflating", then " (57%), done.\r\n".
using ZipProgress = std::function<void(std::string_view text)>;

// Adds the sources to the archive, creating it when missing. An entry whose
// name equals a source's (without regard to case) is replaced in its place;
// the others are copied as they are (and compared with the old archive's
// bytes once on the disk). Throws ZipFailure; the old archive is
// then unchanged and no temporary file is left. What does not read back is
// a damaged archive (3) with the device error 57. Every file is reached
// through `host`.
void UpdateZipArchive(dos::HostFiles& host,
                      const std::string& archive_host_path,
                      const std::vector<ZipSource>& sources,
                      const ZipOptions& options, const ZipProgress& progress);

// An update held open across several adds (the adds of one stage of a
// run): the new archive is written beside the old one as the adds come, and
// takes the archive's name only at Commit, after it is flushed and read back,
// so the archive on disk stays as it was until then, and what the old one
// keeps is copied once, not once per add. Destroyed without Commit, it
// removes its new file. Throws ZipFailure, as UpdateZipArchive does.
class ZipUpdate {
 public:
  // Reads the old archive's directory (when there is one) and opens the new
  // file beside it.
  ZipUpdate(dos::HostFiles& host, std::string archive_host_path);
  ~ZipUpdate();
  ZipUpdate(const ZipUpdate&) = delete;
  ZipUpdate& operator=(const ZipUpdate&) = delete;

  const std::string& archive() const;
  // Whether the old archive holds entries encrypted with AES (method 99).
  bool old_holds_aes() const;
  // From here on an add returns once all that is left of it is small files
  // opened and queued on the worker pool, so that the next add is listed,
  // opened and queued while they are deflated. They are written, in their
  // order, at the next add or at Commit, whichever comes first, and what
  // fails in them (a read, say) fails there, as the add would have; their
  // progress comes out with the next add's, or not at all at Commit.
  void OverlapAdds();
  // Deflates the sources into the new archive, as UpdateZipArchive would
  // (the small files left to the next add or Commit after OverlapAdds).
  void Add(const std::vector<ZipSource>& sources, const ZipOptions& options,
           const ZipProgress& progress);
  // Writes what an add left (telling `archived_from_copy` of a source
  // archived from one copy, as ZipOptions tells), then the directory;
  // flushes, reads back every entry the adds wrote and renames the new
  // archive over the old one (the directory flushed too).
  void Commit(
      const std::function<void(const ZipSource&)>& archived_from_copy = {});

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velkorin::archivers
