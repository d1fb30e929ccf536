/*
 * Checks copied records against their source: AddCompares turns the records into tasks of at most
 * kComparePart bytes, and CompareCopy reads both sides of one task and finds the entry of the
 * first differing byte through the task's stretches.
 */
#include "platform/archivers/zip/carried_compare.h"

#include <algorithm>
#include <cstring>

#include "platform/archivers/zip/zip_reader.h"

namespace velkorin::archivers {

std::optional<Failed> CompareCopy(Reader& reader, dos::File& old, dos::File& fd,
                                  const Task& task) {
  const auto length = static_cast<std::size_t>(task.to - task.from);
  std::uint8_t* copy = reader.input();
  // The reader's input buffer serves as two halves, so it must hold twice kComparePart.
  std::uint8_t* original = reader.input() + kComparePart;
  std::string problem = ReadAt(fd, task.from, copy, length);
  if (problem.empty()) {
    problem = ReadAt(old, *task.copied_from, original, length);
  }
  const Stretch* failed = &task.stretches.front();
  if (problem.empty()) {
    if (std::memcmp(copy, original, length) == 0) return std::nullopt;
    const auto differs = std::mismatch(copy, copy + length, original);
    const std::uint64_t at = task.from + (differs.first - copy);
    // The stretches lie end to end in rising order: with [100, 150) and [150, 200), a difference
    // at 160 belongs to the second.
    for (const Stretch& stretch : task.stretches) {
      if (at < stretch.to) {
        failed = &stretch;
        break;
      }
    }
    problem = "its copy is not what the old archive holds";
  }
  return Failed{failed->entry, problem};
}

void AddCompares(const std::vector<CarriedRecord>& records,
                 std::size_t first_entry, std::vector<Task>& tasks) {
  // Keeps the first stretch from joining a task that the caller already had in the vector, whose
  // copied_from may be unset.
  bool part_open = false;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const CarriedRecord& record = records[k];
    for (std::uint64_t done = 0; done < record.length;) {
      Stretch stretch;
      stretch.entry = first_entry + k;
      stretch.from = record.at + done;
      Task* last = part_open ? &tasks.back() : nullptr;
      // Neighbours in the new file must be neighbours in the old one too, since a task is read as
      // one run from each.
      const bool joins =
          last != nullptr && last->to == stretch.from &&
          *last->copied_from + (last->to - last->from) == record.from + done &&
          last->to - last->from < kComparePart;
      const std::uint64_t room =
          joins ? kComparePart - (last->to - last->from) : kComparePart;
      // A part 10 bytes short of full takes 10 bytes of a 25-byte record that joins it; the other
      // 15 open a new task.
      const std::uint64_t length = std::min(record.length - done, room);
      stretch.to = stretch.from + length;
      if (joins) {
        last->to = stretch.to;
        last->stretches.push_back(stretch);
      } else {
        tasks.push_back(
            {stretch.from, stretch.to, {stretch}, false, record.from + done});
        part_open = true;
      }
      done += length;
    }
  }
}

}  // namespace velkorin::archivers
