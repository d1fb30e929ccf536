// Host programs that tests run, each with the Debian package that brings it.
//
// A test that needs one starts with VELKORIN_REQUIRE_PROGRAM("arj"). Where
// the program is missing, the test is skipped on a developer's machine with
// the package to install; under CI=true, where tools/install-deps.sh has
// installed every package, a missing program fails the test instead, so a
// green run never hides a test that did not run.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace velkorin::testing {

struct NeededProgram {
  std::string_view name;  // looked up on PATH, or a host path with a slash
  std::string_view package;
};

inline constexpr NeededProgram kNeededPrograms[] = {
    {"7z", "p7zip-full"},
    {"arj", "arj"},
    {"bsdtar", "libarchive-tools"},
    {"clamscan", "clamav"},
    {"dosbox", "dosbox"},
    {"infocmp", "ncurses-bin"},
    {"sigtool", "clamav"},
    {"tmux", "tmux"},
    {"unzip", "unzip"},
    {"/usr/bin/arj", "arj"},  // the ARJ bridge's, fixed at build time
    {"/usr/bin/setpriv", "util-linux"},
    {"/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1", "libfaketime"},
};

inline std::string_view PackageOf(std::string_view program) {
  for (const NeededProgram& needed : kNeededPrograms) {
    if (needed.name == program) return needed.package;
  }
  return {};
}

// Whether `path` is a plain file that may be read, and run when `run`.
inline bool PlainFile(const std::string& path, bool run) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), run ? X_OK : R_OK) == 0;
}

// Whether `program` is there: a path as it is (a library, say), a name in a
// PATH directory.
inline bool HaveProgram(std::string_view program) {
  const std::string name(program);
  if (name.find('/') != std::string::npos) return PlainFile(name, false);
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string directory(rest.substr(0, colon));
    if (directory.empty()) directory = ".";
    if (PlainFile(directory + "/" + name, true)) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// Empty when `program` is there; otherwise what to tell, with its package.
inline std::string MissingProgram(std::string_view program) {
  if (HaveProgram(program)) return {};
  const std::string_view package = PackageOf(program);
  std::string why = std::string(program) + " is not installed";
  if (!package.empty()) {
    why += " (apt-get install " + std::string(package) +
           ", or tools/install-deps.sh)";
  }
  return why;
}

inline bool RunningInCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::string_view(ci) != "false" &&
         std::string_view(ci) != "0";
}

}  // namespace velkorin::testing

// Skips the test (fails it under CI=true) when `program` is missing. Used at
// the start of a test body or a fixture's SetUp.
#define VELKORIN_REQUIRE_PROGRAM(program)                                \
  do {                                                                   \
    const std::string velkorin_missing_ =                                \
        ::velkorin::testing::MissingProgram(program);                    \
    if (velkorin_missing_.empty()) break;                                \
    if (::velkorin::testing::RunningInCi()) FAIL() << velkorin_missing_; \
    GTEST_SKIP() << velkorin_missing_;                                   \
  } while (false)
