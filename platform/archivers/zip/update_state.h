// What a ZipUpdate holds across its adds: the old archive, the new one
// being written, the entries written and their read-back while writing;
// and the steps of an add and of the commit that work on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/archivers/encryption/aes_encryption.h"
#include "platform/archivers/zip/background_read_back.h"
#include "platform/archivers/zip/header_compare.h"
#include "platform/archivers/zip/streamed_entry.h"
#include "platform/archivers/zip/temporary_archive.h"
#include "platform/archivers/zip/whole_batches.h"
#include "platform/archivers/zip/zip_format.h"
#include "platform/archivers/zip/zip_parse.h"
#include "platform/archivers/zip/zip_read_back.h"
#include "platform/archivers/zip/zip_writer.h"
#include "platform/host/file.h"
#include "platform/host/host_files.h"

namespace velkorin::archivers {

// What an update keeps to read its large entries back in stretches: at
// most 64 stretches an entry, 256 in all (each some 40 bytes), so that
// memory stays bounded at any size and count.
inline constexpr std::size_t kMostStretchesPerEntry = 64;
inline constexpr std::size_t kMostStretchesKept = 256;
// Small entries go to the read-back while writing in batches of this many
// bytes of the file (a large entry goes a stretch at a time as it is
// written, and on its own once it is).
inline constexpr std::uint64_t kReadBackBatch = std::uint64_t{4} << 20;

struct OldArchive {
  ArchiveContents contents;
  std::vector<std::uint8_t> comment;  // to be carried
};

// The old archive's directory and comment; fails as a damaged archive.
OldArchive ReadOldArchive(dos::File& fd, const dos::HostFileInfo& info,
                          const std::string& archive);

// An entry this update wrote.
struct AddedEntry {
  std::vector<std::uint8_t> central_header;
  std::uint32_t local_header_crc = 0;  // of the local header it has
  WrittenEntry written;
  bool placed = false;  // in the directory already (while it is written)
};

// An add's sources as they are written, in order, from `next` on. Its
// small files are queued on the pool a window ahead of the writing; with
// the adds overlapping, the update holds it past the add's end once that is
// all that is left of it, to be written at the next add or at the commit.
struct AddUnderWay {
  std::vector<ZipSource> sources;
  std::vector<AddStep> steps;  // of `sources`
  ZipOptions options;          // told of no copy but while it is written
  int threads = 1;
  std::optional<WholeBatches> batches;
  std::size_t next = 0;
};

struct ZipUpdate::State {
  State(dos::HostFiles& host, std::string archive)
      : host(host), archive(std::move(archive)) {}
  dos::HostFiles& host;
  std::string archive;
  OldArchive old;
  std::unique_ptr<dos::File> old_file;
  std::optional<TemporaryArchive> out;
  // Reads back what the adds wrote while they write on; made at the first
  // batch. After `out`, so that it stops before the new file goes.
  std::optional<BackgroundReadBack> early;
  // Written, not yet handed to it: the entries from `pending_from` on.
  std::vector<WrittenEntry> pending;
  std::uint64_t pending_from = 0;
  std::vector<AddedEntry> added;
  // Upper-cased names: of the entries added, and of every entry the new
  // archive will hold (the old archive's and the added ones).
  std::unordered_map<std::string, std::size_t> index_of_added;
  std::unordered_set<std::string> held_names;
  bool read_back = true;
  bool compare_carried = true;
  std::size_t stretches_left = kMostStretchesKept;
  int threads = 1;      // for the read-back: as many as the adds had
  bool broken = false;  // an add failed part-way
  // The old archive holds entries encrypted with AES.
  bool holds_aes = false;
  // The directory and end records as written, for the read-back.
  HeadersWritten headers_written;
  // An add returns with its small files still on the pool (OverlapAdds).
  bool overlap = false;
  // The small-file batches on the pool, of the add under way and of the
  // one held over.
  BatchWindow window;
  // Last, so that its tasks end first: the add whose small files are to
  // be written at the next add or at the commit; null: none.
  std::unique_ptr<AddUnderWay> held_over;

  // Fails when an earlier add failed part-way.
  void FailIfBroken() const;
  // The sources of an add in order, each as it will be made, its small
  // files queued on the pool; their names held from here on.
  std::unique_ptr<AddUnderWay> Begin(std::vector<ZipSource> sources,
                                     const ZipOptions& options, int threads);
  // Writes the add's sources from the next on, telling a copy to
  // `archived_from_copy`; with `leave_small`, only up to where all that is
  // left of it is small files queued on the pool. Whether all is written.
  bool Write(AddUnderWay& add, const ZipProgress& progress,
             const std::function<void(const ZipSource&)>& archived_from_copy,
             bool leave_small);
  // Writes what is left of the add held over, if any.
  void WriteHeldOver(
      const ZipProgress& progress,
      const std::function<void(const ZipSource&)>& archived_from_copy);
  // Writes the add's next source.
  void WriteStep(AddUnderWay& add, const StretchHandOver& stretch_hand_over,
                 const ZipProgress& progress);
  // The read-back while writing, made at the first batch; what is handed
  // to it is in the file first.
  BackgroundReadBack& Early(int threads);
  // What is written goes to the read-back in batches, each once its bytes
  // are in the file, to be read back while the adds go on.
  void HandOver(const ZipOptions& options, int threads);
  // A large entry's stretches as they are written.
  StretchHandOver StretchesHandedOver(const ZipOptions& options, int threads);
  // Keeps an entry written, for the directory and the read-back.
  void Keep(const EntryHeader& entry, const std::string& upper,
            std::vector<ReadBackStretch> stretches,
            const std::optional<AesKeys>& aes, std::size_t stretches_handed,
            const ZipOptions& options, int threads);

  // The added entry that takes the place of an old one's name; null: none.
  AddedEntry* ReplacementOf(const ArchivedEntry& entry);
  // Copies what the old archive keeps after what the adds wrote (from
  // `copies_from` on), telling which of its entries are replaced: what is
  // carried, to be compared with the old archive once it is on the disk.
  Carried CopyCarried(std::vector<bool>& replaced);
  // Calls `carried` with each entry the old archive keeps, or `replacing`
  // with the added entry that takes its place, in the old archive's order;
  // with where a carried entry's copy lies.
  template <typename Carries, typename Replaces>
  void EachOld(std::uint64_t copies_from, const std::vector<bool>& replaced,
               Carries&& carries, Replaces&& replacing) {
    std::uint64_t at = copies_from;
    for (std::size_t i = 0; i < old.contents.size(); ++i) {
      const LocatedEntry entry = old.contents.Entry(i);
      if (replaced[i]) {
        replacing(*ReplacementOf(entry.entry));
      } else {
        carries(entry, at);
        at += entry.record_length;
      }
    }
  }
  // Writes the directory and the end records; where the directory starts.
  std::uint64_t WriteDirectory(std::uint64_t copies_from,
                               const std::vector<bool>& replaced);
  // Reads the new archive back, its carried part, directory and end
  // records out of the cache first.
  void ReadBackAll(std::uint64_t copies_from, std::uint64_t directory_offset,
                   const std::vector<bool>& replaced, const Carried& carried);
};

}  // namespace velkorin::archivers
