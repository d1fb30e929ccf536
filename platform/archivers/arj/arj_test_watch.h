// What arj says of its test of the new archive (-jt): its output passed on
// unchanged, and each line "Testing NAME ... CRC error!" of an entry that
// does not test OK taken down.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/processes.h"

namespace velkorin::archivers {

class ArjTestWatch : public dos::Output {
 public:
  explicit ArjTestWatch(dos::Output& next) : next_(next) {}

  void Write(std::string_view bytes) override;

  // The names that failed the test, in arj's order.
  const std::vector<std::string>& failed() const { return failed_; }

 private:
  static constexpr std::size_t kLongestLine = 512;
  static constexpr std::string_view kTesting = "Testing ";

  void Judge();

  dos::Output& next_;
  std::string line_;
  bool returned_ = false;  // a carriage return ended what is in line_
  std::vector<std::string> failed_;
};

}  // namespace velkorin::archivers
