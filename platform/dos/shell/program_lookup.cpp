// The lookup of programs: the built-in programs, the current or named DOS
// directory, then the host PATH; and the host arguments a host program gets.
#include "platform/dos/shell/program_lookup.h"

#include "platform/dos/shell/command_parser.h"
#include "platform/dos/shell/interpreter.h"
#include "platform/dos/shell/shell.h"
#include "platform/dos/wildcard.h"
#include "platform/host/host_files.h"
#include "platform/host/host_path_search.h"

namespace velkorin::dos {

namespace {

std::string Extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string()
                                       : UpperCase(name.substr(dot + 1));
}

// The names a program may have: with its extension as given, else .COM,
// .EXE, .BAT and, for host programs, none, in this order.
std::vector<std::string> ProgramCandidates(std::string_view base) {
  if (base.find('.') != std::string_view::npos) return {std::string(base)};
  std::string name(base);
  return {name + ".COM", name + ".EXE", name + ".BAT", name};
}

}  // namespace

bool Interpreter::FindProgram(std::string_view name, FoundProgram& found) {
  if (name.empty() || HasWildcard(name) ||
      name.find_first_of("\"<>|") != std::string_view::npos) {
    return false;
  }
  PathParts parts = SplitPath(name);
  if (!parts.directory.empty()) {
    return FindInDosDirectory(parts.directory, parts.name, found);
  }
  // The built-in programs first, also asked for as NAME.COM or NAME.EXE: a
  // file of that name in the current directory or on the PATH never takes
  // their lines (the archivers' carry the password).
  std::string upper = UpperCase(name);
  if (upper.ends_with(".COM") || upper.ends_with(".EXE")) {
    upper.resize(upper.size() - 4);
  }
  if (auto program = programs_.find(upper); program != programs_.end()) {
    found.kind = FoundProgram::Kind::kBuiltin;
    found.builtin = &program->second;
    return true;
  }
  if (FindInDosDirectory("", name, found)) return true;
  return FindInHostPath(name, found);
}

bool Interpreter::FindsProgram(std::string_view name) {
  FoundProgram found;
  return FindProgram(name, found);
}

bool Interpreter::FindInDosDirectory(std::string_view directory,
                                     std::string_view base,
                                     FoundProgram& found) {
  if (!IsValidShortName(base)) return false;
  if (!directory.empty() && !fs_.IsDirectory(directory)) return false;
  for (const std::string& candidate : ProgramCandidates(base)) {
    std::vector<DirectoryEntry> entries =
        fs_.List(JoinPath(directory, candidate));
    if (entries.empty()) continue;
    const DirectoryEntry& entry = entries.front();
    if (Extension(entry.name) == "BAT") {
      found.kind = FoundProgram::Kind::kBatch;
      found.dos_path = JoinPath(directory, entry.name);
      found.host_path = entry.host_path;
      return true;
    }
    std::optional<HostFileInfo> info = host_.Stat(entry.host_path);
    if (info && !info->is_directory && (info->mode & 0111) != 0) {
      found.kind = FoundProgram::Kind::kHost;
      found.host_path = entry.host_path;
      return true;
    }
  }
  return false;
}

bool Interpreter::FindInHostPath(std::string_view base, FoundProgram& found) {
  std::optional<std::string> best = SearchHostPath(
      host_, environment_.path, ProgramCandidates(base),
      [&](const std::string& host_path, std::string_view name) {
        if (Extension(name) != "BAT") return host_.IsExecutable(host_path);
        // A batch file runs from a drive: it must be a DOS name on one.
        std::optional<HostFileInfo> info = host_.Stat(host_path);
        if (!info || !info->is_regular || !IsValidShortName(name)) {
          return false;
        }
        return !fs_.DosPathOfHost(host_path).empty();
      });
  if (!best) return false;
  if (Extension(*best) == "BAT") {
    found.kind = FoundProgram::Kind::kBatch;
    found.dos_path = fs_.DosPathOfHost(*best);
  } else {
    found.kind = FoundProgram::Kind::kHost;
  }
  found.host_path = *best;
  return true;
}

std::vector<std::string> Interpreter::HostArguments(
    const std::vector<std::string>& arguments) {
  std::vector<std::string> host;
  for (const std::string& argument : arguments) {
    if (!LooksLikeDosPath(argument)) {
      host.push_back(argument);
      continue;
    }
    PathParts parts = SplitPath(argument);
    if (!parts.directory.empty() && !fs_.IsDirectory(parts.directory)) {
      host.push_back(argument);
      continue;
    }
    if (HasWildcard(parts.name)) {
      std::vector<DirectoryEntry> entries = Visible(fs_.List(argument));
      if (!entries.empty()) {
        for (const DirectoryEntry& entry : entries) {
          host.push_back(entry.host_path);
        }
        continue;
      }
    }
    host.push_back(fs_.HostPath(argument));
  }
  return host;
}

}  // namespace velkorin::dos
