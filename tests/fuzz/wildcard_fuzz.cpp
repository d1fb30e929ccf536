// DOS wildcard matching and the rename rule on any pattern and name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dos/wildcard.h"

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace

// The input is a pattern and a name, split at the first NUL byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace velkorin::dos;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\0');
  std::string_view pattern = input.substr(0, split);
  std::string_view name = split == std::string_view::npos
                              ? std::string_view{}
                              : input.substr(split + 1);

  bool matches = MatchesWildcard(pattern, name);
  std::string renamed = ApplyRenamePattern(name, pattern);
  HasWildcard(pattern);

  if (IsValidShortName(name)) {
    if (!MatchesWildcard("*.*", name)) std::abort();
    if (!MatchesWildcard(name, name)) std::abort();
    if (!SameIgnoringCase(ApplyRenamePattern(name, "*.*"), name)) std::abort();
    // A new name never grows past eight and three places.
    std::size_t dot = renamed.find('.');
    std::size_t base = dot == std::string::npos ? renamed.size() : dot;
    if (base > 8) std::abort();
    if (dot != std::string::npos && renamed.size() - dot - 1 > 3) std::abort();
  }
  (void)matches;
  return 0;
}
