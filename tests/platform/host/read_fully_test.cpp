#include "platform/host/read_fully.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "platform/failure/failure.h"
#include "platform/host/memory_host_files.h"

namespace velkorin::dos {
namespace {

// A file shorter than the count gives what it has; a longer one gives the
// count and is read on from there.
TEST(ReadFully, StopsAtTheCountOrAtTheEndOfTheFile) {
  struct Case {
    std::string contents;
    std::size_t count;
    std::string first, second;  // two reads of `count` in turn
  } cases[] = {
      {"", 4, "", ""},
      {"abc", 4, "abc", ""},
      {"abcd", 4, "abcd", ""},
      {"abcdefgh", 4, "abcd", "efgh"},
      {"abcdefghij", 4, "abcd", "efgh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    MemoryHostFiles host;
    host.AddFile("/f", c.contents);
    std::unique_ptr<File> file = host.Open("/f", OpenMode::kRead);
    std::string buffer(c.count, '.');
    buffer.resize(ReadFully(*file, buffer.data(), c.count));
    EXPECT_EQ(buffer, c.first);
    buffer.assign(c.count, '.');
    buffer.resize(ReadFully(*file, buffer.data(), c.count));
    EXPECT_EQ(buffer, c.second);
  }
}

// A reader that hands out a few bytes at a time is read until the count is
// met; a failure passes through, after part of the count too.
TEST(ReadFully, GathersPiecesAndPassesAFailureOn) {
  MemoryHostFiles host;
  host.AddFile("/f", "abcdefghijklmnop");
  std::unique_ptr<File> file = host.Open("/f", OpenMode::kRead);
  auto in_threes = [&file](char* data, std::size_t size) {
    return file->Read(data, std::min<std::size_t>(size, 3));
  };
  std::string buffer(8, '.');
  EXPECT_EQ(ReadFully(in_threes, buffer.data(), buffer.size()), 8u);
  EXPECT_EQ(buffer, "abcdefgh");
  auto failing_after_one = [&](char* data, std::size_t size) {
    const std::size_t got = in_threes(data, size);
    host.SetError("/f", EIO);
    return got;
  };
  for (bool whole_file : {false, true}) {
    SCOPED_TRACE(whole_file);
    try {
      whole_file ? ReadFully(*file, buffer.data(), buffer.size())
                 : ReadFully(failing_after_one, buffer.data(), buffer.size());
      ADD_FAILURE() << "read on after an I/O error";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.host_errno(), EIO);
    }
  }
}

}  // namespace
}  // namespace velkorin::dos
