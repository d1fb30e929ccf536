// The configuration reader on any bytes: it loads ten lines or fails with a
// numbered error, and what it loads saves and loads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/configuration.h"
#include "platform/failure/failure.h"
#include "platform/host/memory_host_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace velkorin;
  dos::MemoryHostFiles host;
  host.AddFile("/BBS/VELKORIN.CFG",
               std::string(reinterpret_cast<const char*>(data), size));
  dos::FileSystem fs(host, dos::DriveMap{{'C', "/"}}, "/BBS");
  Configuration loaded;
  try {
    loaded = LoadConfiguration(fs);
  } catch (const Failure& f) {
    if (f.number() != ErrInputPastEnd) std::abort();
    return 0;
  }
  SaveConfiguration(fs, loaded);
  const std::string text = ConfigurationText(loaded);
  if (host.Contents("/BBS/VELKORIN.CFG") != text) std::abort();
  // Values free of CR and LF come back as they were.
  std::size_t line_ends = 0;
  for (char c : text) line_ends += c == '\n';
  if (line_ends == 10 && !(LoadConfiguration(fs) == loaded)) std::abort();
  return 0;
}
