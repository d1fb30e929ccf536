#include "common/failure_line.h"

#include <cstdio>

namespace velkorin {

namespace {

// A host path, as the host names what it refused: it begins with '/' and
// holds no '\', which only a DOS path can hold (as a separator: no DOS name
// holds one), such as "/BACKUP\03-07-RA.BAK" from a backup directory given
// as "/BACKUP".
bool IsHostPath(const std::string& item) {
  return item.starts_with('/') && item.find('\\') == std::string::npos;
}

// A DOS path, as the DOS layer names what it refused: it has a drive or a
// separator, or the failure gives no reason of its own (then the name is
// one the DOS layer looked up).
bool IsDosPath(const std::string& item, const Failure& failure) {
  return item.find_first_of("\\:") != std::string::npos ||
         failure.reason().empty();
}

// Names a file or a system may give hold line ends; the line stays one.
void KeepOnOneLine(std::string& line) {
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
}

}  // namespace

std::string HostPathAsFarAsItGoes(const dos::FileSystem& fs,
                                  const std::string& dos_path) {
  std::string head = dos_path;
  std::string rest;
  for (;;) {
    try {
      std::string host = fs.HostPath(head);
      if (!rest.empty()) host += (host.ends_with('/') ? "" : "/") + rest;
      return host;
    } catch (const Failure&) {
    }
    // "C:\RA\" is looked up as "C:\RA"; a drive's root as it is.
    while (head.size() > 1 && (head.back() == '\\' || head.back() == '/') &&
           head[head.size() - 2] != ':') {
      head.pop_back();
    }
    const std::size_t cut = head.find_last_of("\\/");
    if (cut == std::string::npos || cut + 1 == head.size()) return {};
    std::string part = head.substr(cut + 1);
    rest = rest.empty() ? part : part + "/" + rest;
    head.resize(cut + 1);
  }
}

std::string FailureLine(std::string_view program, const Failure& failure,
                        const dos::FileSystem& fs, std::string_view item,
                        std::string_view mend) {
  std::string name =
      failure.item().empty() ? std::string(item) : failure.item();
  std::string dos_name = name;
  std::string host_name;
  if (IsHostPath(name)) {
    host_name = name;
    dos_name = fs.DosPathOfHost(name);
  } else if (!name.empty() && IsDosPath(name, failure)) {
    host_name = HostPathAsFarAsItGoes(fs, name);
  }

  std::string line = std::string(program) + ": error " +
                     std::to_string(failure.number()) + ": " +
                     ErrorName(failure.number());
  if (!dos_name.empty()) line += ": " + dos_name;
  if (!host_name.empty()) {
    line += dos_name.empty() ? ": " + host_name : " (" + host_name + ")";
  }
  if (!failure.reason().empty()) line += ": " + failure.reason();
  if (!mend.empty()) line += " (" + std::string(mend) + ")";
  KeepOnOneLine(line);
  return line;
}

std::string MissingFileLine(std::string_view program, const dos::FileSystem& fs,
                            const std::string& dos_path) {
  std::string line = std::string(program) + ": missing: " + dos_path;
  const std::string host_path = HostPathAsFarAsItGoes(fs, dos_path);
  if (!host_path.empty()) line += " (" + host_path + ")";
  KeepOnOneLine(line);
  return line;
}

std::string CopiedFileLine(std::string_view program, const dos::FileSystem& fs,
                           const std::string& host_path) {
  std::string line = std::string(program) + ": " + fs.DosPathOfHost(host_path) +
                     " (" + host_path +
                     ") changed while read; archived from one copy, which "
                     "may be torn";
  KeepOnOneLine(line);
  return line;
}

void WriteFailureLine(std::string_view program, const Failure& failure,
                      const dos::FileSystem& fs, std::string_view item,
                      std::string_view mend) {
  const std::string line = FailureLine(program, failure, fs, item, mend) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace velkorin
