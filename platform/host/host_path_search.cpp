/*
 * Goes through a PATH-like list one directory at a time, ranks the names in each against the
 * candidates, and returns from the first directory where accept took one.
 */
#include "platform/host/host_path_search.h"

#include <cstdint>

#include "platform/base/text.h"
#include "platform/failure/failure.h"
#include "platform/host/host_path.h"

namespace velkorin::dos {

std::optional<std::string> SearchHostPath(
    HostFiles& host, std::string_view path_list,
    const std::vector<std::string>& candidates, const HostPathFilter& accept) {
  std::string_view rest = path_list;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string directory(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view()
                                           : rest.substr(colon + 1);
    if (directory.empty()) continue;
    std::vector<std::string> names;
    try {
      names = host.ListNames(directory);
    } catch (const Failure&) {
      continue;
    }
    // Best candidate: its place in the list, then an exact match of case.
    std::size_t best_rank = SIZE_MAX;
    std::string best;
    for (const std::string& name : names) {
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!EqualsIgnoringCase(name, candidates[i])) continue;
        // A lower rank wins: the first candidate in another case gets 1 and the second in its
        // exact case gets 2, so the place in the list outweighs case.
        const std::size_t rank = i * 2 + (name == candidates[i] ? 0 : 1);
        // Accept is asked only about a name that would beat the best so far, and a refusal leaves
        // that best standing.
        if (rank >= best_rank) continue;
        std::string host_path = JoinHostPath(directory, name);
        if (accept(host_path, name)) {
          best_rank = rank;
          best = std::move(host_path);
        }
      }
    }
    if (!best.empty()) return best;
  }
  return std::nullopt;
}

}  // namespace velkorin::dos
