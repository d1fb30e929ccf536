// What each archiver means, one row each: the format that names it in
// VELKORIN.CFG, its program, how its command line is made, and which of its
// exit codes say that nothing matched, that a file or the archive could not
// be opened, that the disk is full, that the archive is damaged, that what
// it wrote does not read back. The run's
// archive stages read the row; they only turn an outcome into a failure.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "platform/archivers/arj_command.h"
#include "platform/archivers/zip/zip_format.h"
#include "platform/archivers/zip/zip_writer.h"

namespace velkorin {

struct Archiver {
  std::string_view format;   // "ZIP"
  std::string_view program;  // "PKZIP", as the interpreter finds it
  // Its command line: `command`, the archive, the file, `switches`, then
  // `password_switch` and the password when there is one.
  std::string_view command;
  std::string_view switches;
  std::string_view password_switch;
  std::string_view article;  // "a ZIP", for messages
  int nothing_matched;
  int cannot_open;
  int disk_full;
  std::optional<int> damaged;
  // What it wrote did not read back (its own test of the new archive
  // failed). The built-in PKZIP reads back at the stage's end instead, and
  // fails there.
  std::optional<int> not_read_back;
  // What its archives begin with, any one of these (an empty one is none):
  // a held archive is told by its first bytes.
  std::array<std::string_view, 2> first_bytes;
};

// The built-in PKZIP gives one code for a source it cannot read, an archive
// it cannot open or write and an update that cannot go on; the stage tells
// a source by the failure the stand-in noted.
static_assert(archivers::kZipCannotReadSource ==
                  archivers::kZipCannotOpenArchive &&
              archivers::kZipCannotReadSource ==
                  archivers::kZipCannotWriteArchive &&
              archivers::kZipCannotReadSource == archivers::kZipCannotGoOn);

inline constexpr std::array<Archiver, 2> kArchivers = {{
    {"ZIP",
     "PKZIP",
     "PKZIP ",
     " -Ex",
     " -S",
     "a ZIP",
     archivers::kZipNothingMatched,
     archivers::kZipCannotReadSource,
     archivers::kZipDiskFull,
     archivers::kZipDamagedArchive,
     std::nullopt,
     {archivers::kLocalHeaderBytes, archivers::kEndOfDirectoryBytes}},
    // arj's 5 is a disk full or a write error; it tells them apart only in
    // its message.
    {"ARJ",
     "ARJ",
     "ARJ A ",
     " -Jm",
     " -G",
     "an ARJ",
     archivers::kArjWarning,
     archivers::kArjCannotOpen,
     archivers::kArjDiskFull,
     std::nullopt,
     archivers::kArjNotReadBack,
     {std::string_view("\x60\xEA", 2), {}}},
}};

// The row of a format, its letters in any case; nothing for another.
const Archiver* ArchiverForFormat(std::string_view format);

}  // namespace velkorin
