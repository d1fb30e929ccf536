/*
 * Splits host paths at their last '/' and joins them again, as plain text without asking the host.
 */
#include "platform/host/host_path.h"

namespace velkorin::dos {

HostPathParts SplitHostPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(path)};
  // A '/' at the end leaves the name empty: "/srv/" gives "/srv" and "".
  return {slash == 0 ? "/" : std::string(path.substr(0, slash)),
          std::string(path.substr(slash + 1))};
}

std::string JoinHostPath(std::string_view directory, std::string_view name) {
  std::string out(directory);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace velkorin::dos
