/*
 * Finds archives still under their TMPdd.DAT holding names and works out which names to give back.
 * RestoreHeldArchives first collects the candidates through ListHeldArchives, which accepts a file
 * only if both its name and its first bytes fit. It then takes the day from the held name and the
 * month from the modification time, and renames one file at a time. Trouble with a single file
 * becomes a line in the run's notices.
 */
#include "backup/held_archives.h"

#include <ctime>
#include <utility>

#include "common/archiver_table.h"
#include "platform/failure/failure.h"
#include "platform/host/read_fully.h"

namespace velkorin {
namespace {

constexpr std::string_view kArchiveNameEnd = "-RA.BAK";

// TMPdd.DAT: the name a clean-up gives the archive of day dd.
bool IsHoldingName(const std::string& name) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The length test comes first so that indexes 3 and 4 exist; the digit tests turn away names
  // such as TMPAB.DAT, which fit the wildcard.
  return name.size() == 9 && dos::MatchesWildcard(kHoldingPattern, name) &&
         digit(name[3]) && digit(name[4]);
}

std::string InDirectory(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  const char last = directory.back();
  // A bare "C:" gets no backslash, since that would turn the drive's current directory into its
  // root.
  return last == '\\' || last == '/' || last == ':' ? directory + name
                                                    : directory + "\\" + name;
}

void Notice(RunContext& context, const std::string& text) {
  if (context.services.notices != nullptr) {
    *context.services.notices += "velkorin: " + text + "\n";
  }
}

}  // namespace

bool BeginsAsArchive(dos::FileSystem& fs, const std::string& path) {
  char head[4] = {};
  std::size_t got = 0;
  try {
    got = dos::ReadFully(*fs.OpenRead(path), head, sizeof head);
  } catch (const Failure&) {
    return false;
  }
  const std::string_view bytes(head, got);
  for (const Archiver& archiver : kArchivers) {
    for (std::string_view first : archiver.first_bytes) {
      // An empty entry is skipped because every string starts with it; a file shorter than the
      // signature does not match.
      if (!first.empty() && bytes.starts_with(first)) return true;
    }
  }
  return false;
}

std::vector<dos::DirectoryEntry> ListHeldArchives(
    dos::FileSystem& fs, const std::string& directory) {
  std::vector<dos::DirectoryEntry> held;
  for (dos::DirectoryEntry& entry :
       fs.List(InDirectory(directory, std::string(kHoldingPattern)))) {
    if (IsHoldingName(entry.name) &&
        BeginsAsArchive(fs, InDirectory(directory, entry.name))) {
      held.push_back(std::move(entry));
    }
  }
  return held;
}

std::string HeldArchiveName(const dos::DirectoryEntry& held) {
  std::tm local{};
  localtime_r(&held.modified, &local);
  // tm_mon counts from 0, so TMP07.DAT last modified in March (2) becomes 03-07-RA.BAK.
  const int month = local.tm_mon + 1;
  return std::string{static_cast<char>('0' + month / 10),
                     static_cast<char>('0' + month % 10), '-', held.name[3],
                     held.name[4]} +
         std::string(kArchiveNameEnd);
}

void RestoreHeldArchives(RunContext& context) {
  dos::FileSystem& fs = context.services.fs;
  const std::string& backup = context.Configuration.BackupPath;
  std::vector<dos::DirectoryEntry> held;
  try {
    if (!fs.IsDirectory(backup)) return;
    held = ListHeldArchives(fs, backup);
  } catch (const Failure&) {
    return;  // the stage that needs the directory reports it
  }
  for (const dos::DirectoryEntry& entry : held) {
    const std::string name = HeldArchiveName(entry);
    const std::string path = InDirectory(backup, entry.name);
    const std::string what = path + " holds the archive " + name +
                             ", which a clean-up cut short left; ";
    // Caught inside the loop, so that one failed rename does not keep the remaining archives from
    // getting their names back.
    try {
      if (fs.Exists(InDirectory(backup, name))) {
        Notice(context, what + "that name is taken, so it stays " + entry.name);
        continue;
      }
      fs.Rename(path, name);
    } catch (const Failure& failure) {
      Notice(context, what + "it cannot get that name back (" +
                          ErrorName(failure.number()) + "), so it stays " +
                          entry.name);
    }
  }
}

}  // namespace velkorin
