#include "platform/archivers/arj_command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/archivers/arj/arj_arguments.h"
#include "platform/archivers/arj/arj_staging.h"
#include "platform/archivers/arj/arj_test_watch.h"
#include "platform/archivers/source/steady_copy.h"
#include "platform/base/text.h"
#include "platform/dos/shell/noted_lines.h"
#include "platform/failure/failure.h"
#include "platform/host/host_error.h"
#include "platform/host/host_path.h"

namespace velkorin::archivers {
namespace {

// A file handed to arj: where it is staged, and its change stamp before.
struct Staged {
  dos::DirectoryEntry entry;
  std::string path;
  std::uint64_t stamp = 0;
};

class Arj {
 public:
  Arj(dos::ProgramContext& context, ArjStage* stage, std::string_view program)
      : context_(context), held_(stage), program_(program) {}

  int Run() {
    std::string problem;
    std::optional<ArjCommand> command =
        ParseArjArguments(context_.arguments, problem);
    if (!command) return Fail(kArjUserError, problem);
    if (!context_.host.IsExecutable(program_)) {
      context_.standard_error.Write("ARJ needs " + program_ +
                                    ": apt-get install arj\r\n");
      return dos::kCommandNotFound;
    }
    subject_ = command->archive;
    finding_archive_ = true;
    const std::string archive_host = context_.fs.HostPath(command->archive);
    if (const int code = CheckArchive(command->archive, archive_host)) {
      return code;
    }
    // arj stores the names and dates it finds: each file goes in through a
    // link under its DOS name (a copy when its date needs clamping).
    ArjStaging staging(context_.host,
                       dos::SplitHostPath(archive_host).directory);
    finding_archive_ = false;
    ArjStage own;
    ArjStage& stage = held_ != nullptr && held_->holding() ? *held_ : own;
    copying_ = true;
    ArjUpdate& update = stage.UpdateOf(context_.host, archive_host);
    copying_ = false;
    const std::string fresh = staging.NewArchivePath();
    std::vector<Staged> staged;
    for (const std::string& file : command->files) {
      if (const int code = StageMatches(file, archive_host, staging, staged)) {
        return code;
      }
    }
    int code = AddStaged(*command, update, fresh, staged);
    if (code != 0 && code != kArjWarning) return code;
    if (const int failed =
            AddChanged(*command, update, fresh, staging, staged, stage)) {
      return failed;
    }
    subject_ = command->archive;
    committing_ = true;
    if (&stage == &own) own.Commit();
    committing_ = false;
    return code;
  }

  int Fail(int code, const std::string& message) {
    context_.standard_output.Write("ARJ: " + message + "\r\n");
    return code;
  }

  // A failure of the DOS layer, of the copy or of starting arj.
  int Fail(const Failure& failure) {
    if (starting_) {
      return Fail(dos::kCommandNotFound,
                  "Can't start " + subject_ + " (error " +
                      std::to_string(failure.number()) + ")");
    }
    if (finding_archive_) return Fail(kArjCannotOpen, "Can't open " + subject_);
    if (copying_ || committing_) {
      const int error = failure.host_errno();
      const int code =
          error == ENOSPC || error == EDQUOT ? kArjDiskFull : kArjCannotOpen;
      return Fail(code, "Can't update " + subject_ + ": " + Reason(failure));
    }
    if (staging_) {
      return Fail(kArjCannotOpen, "Can't read " + subject_ + " (error " +
                                      std::to_string(failure.number()) + ")");
    }
    // A directory that is there but cannot be read is no empty one; it is
    // named for the caller's words, as a source that cannot be read.
    if (failure.number() != ErrFileNotFound &&
        failure.number() != ErrPathNotFound) {
      if (held_ != nullptr && !failure.item().empty()) {
        held_->NoteSourceFailure(failure);
      }
      return Fail(kArjCannotOpen, "Can't read " + subject_ + ": " +
                                      ErrorName(failure.number()));
    }
    return Fail(kArjWarning, "Can't find " + subject_);
  }

 private:
  // arj would wait for ever on a FIFO, or read a device: only plain files
  // that can be read go to it. 0 when the archive is none or one of them.
  int CheckArchive(const std::string& archive,
                   const std::string& archive_host) {
    if (context_.host.Stat(archive_host)) {
      if (const std::string problem = Unreadable(archive_host);
          !problem.empty()) {
        return Fail(kArjCannotOpen, "Can't open " + archive + ": " + problem);
      }
    }
    return 0;
  }

  // Stages the files that `file` matches, the archive itself left out; 0
  // when there was one at least and each can be read.
  int StageMatches(const std::string& file, const std::string& archive_host,
                   ArjStaging& staging, std::vector<Staged>& staged) {
    subject_ = file;
    std::size_t found = 0;
    for (const dos::DirectoryEntry& entry : context_.fs.List(file)) {
      if (entry.host_path == archive_host) continue;
      for (const std::string& twin : entry.twins) {
        dos::NoteOnStandardError(dos::TwinLeftOutLine(entry, twin));
      }
      if (const std::optional<Failure> failure = OpenFailure(entry.host_path)) {
        // The source by its own name and the host's reason, for the
        // caller's words.
        if (held_ != nullptr) {
          held_->NoteSourceFailure(
              Failure(failure->number(), entry.host_path, Reason(*failure)));
        }
        return Fail(kArjCannotOpen,
                    "Can't read " + entry.name + ": " + Reason(*failure));
      }
      staging_ = true;
      staged.push_back(Stage(staging, entry));
      staging_ = false;
      ++found;
    }
    if (found == 0) return Fail(kArjWarning, "Can't find " + file);
    return 0;
  }

  // A file that changed while arj read it (a node writing its message
  // base) is added once more; one that changed again, from one copy. 0
  // unless an add of them failed.
  int AddChanged(const ArjCommand& command, ArjUpdate& update,
                 const std::string& fresh, ArjStaging& staging,
                 const std::vector<Staged>& staged, ArjStage& stage) {
    std::vector<Staged> changed = Changed(staged);
    if (!changed.empty()) {
      staging_ = true;
      for (Staged& again : changed) again = Stage(staging, again.entry);
      staging_ = false;
      if (const int again = AddStaged(command, update, fresh, changed);
          again != 0 && again != kArjWarning) {
        return again;
      }
      changed = Changed(changed);
    }
    if (!changed.empty()) {
      if (const int copied =
              AddCopies(command, update, fresh, staging, changed, stage);
          copied != 0 && copied != kArjWarning) {
        return copied;
      }
    }
    return 0;
  }

  // `entry` staged, its change stamp taken.
  Staged Stage(ArjStaging& staging, const dos::DirectoryEntry& entry) {
    Staged staged{entry, staging.Add(entry), 0};
    if (const auto info = context_.host.Stat(entry.host_path)) {
      staged.stamp = info->change_stamp;
    }
    return staged;
  }

  // Those of `staged` that changed since they were staged (a file gone
  // meanwhile was archived as arj found it).
  std::vector<Staged> Changed(const std::vector<Staged>& staged) {
    std::vector<Staged> changed;
    for (const Staged& one : staged) {
      const auto info = context_.host.Stat(one.entry.host_path);
      if (info && info->change_stamp != one.stamp) changed.push_back(one);
    }
    return changed;
  }

  // Runs arj once on the staged files, into the archive that `update`
  // holds (created at `fresh` while there is none); its exit code.
  int AddStaged(const ArjCommand& command, ArjUpdate& update,
                const std::string& fresh, const std::vector<Staged>& staged) {
    dos::ProcessRequest request;
    request.program = program_;
    subject_ = command.archive;
    copying_ = true;
    request.arguments = {"a", update.Target(fresh)};
    copying_ = false;
    std::vector<std::string> added;  // DOS names, as arj stores them
    for (const Staged& one : staged) {
      request.arguments.push_back(one.path);
      added.push_back(one.entry.name);
    }
    AddSwitches(command, request);
    ArjTestWatch watch(context_.standard_output);
    request.standard_output = &watch;
    request.standard_error = &context_.standard_error;
    // What arj writes is its owner's only until the commit gives it the
    // archive's owner, group and mode.
    request.file_mask = 077;
    subject_ = program_;
    starting_ = true;
    const int code = context_.processes.Run(request);
    starting_ = false;
    if (watch.unread()) {
      if (const Staged* one = StagedAt(staged, watch.unread()->path_and_rest)) {
        return UnreadByArj(*one, *watch.unread());
      }
    }
    if (code == kArjCrcError) return Judged(watch, added);
    if (code != 0 && code != kArjWarning) return code;
    subject_ = command.archive;
    committing_ = true;
    update.Added(fresh);
    committing_ = false;
    return code;
  }

  // What follows the files: arj's switches, and the password on its input.
  static void AddSwitches(const ArjCommand& command,
                          dos::ProcessRequest& request) {
    // -jt: arj tests its temporary archive by CRC before it takes the
    // copy's name, so a copy that does not read back is never committed
    // (arj then ends with 3, the run with 57).
    request.arguments.insert(request.arguments.end(),
                             {"-e", "-2d", "-i", "-y", "-jt"});
    if (command.most_compression) request.arguments.push_back("-jm");
    if (command.password) {
      request.arguments.push_back("-g?");
      request.standard_input =
          *command.password + "\n" + *command.password + "\n";
    }
  }

  // Adds each of `changed` from one copy of it, read once into the staging
  // directory's file system (the backup directory's) under its DOS name,
  // and tells `stage` of it, as the copy may be torn.
  int AddCopies(const ArjCommand& command, ArjUpdate& update,
                const std::string& fresh, ArjStaging& staging,
                std::vector<Staged>& changed, ArjStage& stage) {
    std::vector<SteadyCopy> copies;
    for (Staged& one : changed) {
      subject_ = one.entry.name;
      staging_ = true;
      std::unique_ptr<dos::File> source =
          context_.host.Open(one.entry.host_path, dos::OpenMode::kRead);
      const dos::HostFileInfo info = source->Info();
      staging_ = false;
      copying_ = true;
      copies.push_back(CopyOnce(context_.host, staging.path(),
                                [&](std::uint8_t* data, std::size_t size) {
                                  return source->Read(
                                      reinterpret_cast<char*>(data), size);
                                }));
      one.path = staging.AddCopy(one.entry, *copies.back().file, info.mode);
      copying_ = false;
    }
    const int code = AddStaged(command, update, fresh, changed);
    if (code != 0 && code != kArjWarning) return code;
    for (const Staged& one : changed) {
      context_.standard_output.Write(
          "ARJ: " + one.entry.name +
          " changed while read; archived from one copy, which may be "
          "torn\r\n");
      stage.NoteArchivedFromCopy(one.entry.host_path);
    }
    return code;
  }

  // The one of `staged` whose path `path_and_rest` begins with, as a whole
  // path (the longest, should one path begin another).
  static const Staged* StagedAt(const std::vector<Staged>& staged,
                                std::string_view path_and_rest) {
    const Staged* found = nullptr;
    for (const Staged& one : staged) {
      if (!path_and_rest.starts_with(one.path)) continue;
      const std::string_view after = path_and_rest.substr(one.path.size());
      if (!after.empty() && after.front() != ' ') continue;
      if (found == nullptr || one.path.size() > found->path.size()) {
        found = &one;
      }
    }
    return found;
  }

  // A source that arj could not open or read in its own run (it changed
  // after the checks above, or its disk failed): named by its own name, with
  // the host's reason as arj told it, or as a look at it now tells it.
  int UnreadByArj(const Staged& one, const UnreadSource& unread) {
    Failure failure =
        unread.host_errno != 0
            ? Failure(ErrorNumberForHostError(unread.host_errno,
                                              HostErrorPlace::kFile),
                      one.entry.host_path, unread.reason, unread.host_errno)
            : OpenFailure(one.entry.host_path)
                  .value_or(Failure(ErrPathFileAccess, one.entry.host_path,
                                    "arj could not read it"));
    if (held_ != nullptr) {
      held_->NoteSourceFailure(Failure(failure.number(), one.entry.host_path,
                                       Reason(failure), failure.host_errno()));
    }
    return Fail(kArjCannotOpen,
                "Can't read " + one.entry.name + ": " + Reason(failure));
  }

  // arj's 3: its test of the new archive failed, on an entry this add
  // wrote (not read back) or on one the archive held before.
  int Judged(const ArjTestWatch& watch, const std::vector<std::string>& added) {
    for (const std::string& name : watch.failed()) {
      const bool written =
          std::any_of(added.begin(), added.end(), [&](const std::string& one) {
            return dos::EqualsIgnoringCase(one, name);
          });
      if (written) {
        return Fail(kArjNotReadBack,
                    "what was written does not read back: " + name +
                        " (arj's test of the new archive)");
      }
    }
    return kArjCrcError;
  }

  static std::string Reason(const Failure& failure) {
    return failure.reason().empty() ? ErrorName(failure.number())
                                    : failure.reason();
  }

  // Why a file cannot be read (not a plain file, no permission), if it
  // cannot.
  std::optional<Failure> OpenFailure(const std::string& host_path) {
    try {
      context_.host.Open(host_path, dos::OpenMode::kRead);
      return std::nullopt;
    } catch (const Failure& failure) {
      return failure;
    }
  }

  // The same as words, or "".
  std::string Unreadable(const std::string& host_path) {
    const std::optional<Failure> failure = OpenFailure(host_path);
    return failure ? Reason(*failure) : std::string();
  }

  dos::ProgramContext& context_;
  ArjStage* held_;
  std::string program_;
  std::string subject_;
  bool finding_archive_ = false;
  bool copying_ = false;
  bool staging_ = false;
  bool starting_ = false;
  bool committing_ = false;
};

}  // namespace

bool IsArjTemporaryName(std::string_view host_name) {
  constexpr std::string_view kStem = "ARJTEMP.$";
  if (host_name.size() <= kStem.size() || host_name.size() > kStem.size() + 2 ||
      !dos::EqualsIgnoringCase(host_name.substr(0, kStem.size()), kStem)) {
    return false;
  }
  return host_name.substr(kStem.size()).find_first_not_of("0123456789") ==
         std::string_view::npos;
}

std::string_view ArjProgram() { return VELKORIN_ARJ_PROGRAM; }

// The one place where failures become this program's exit code.
int RunArj(dos::ProgramContext& context, ArjStage* stage,
           std::string_view program) {
  Arj arj(context, stage, program);
  if (stage != nullptr) stage->TakeSourceFailure();  // an earlier add's
  try {
    return arj.Run();
  } catch (const Failure& failure) {
    return arj.Fail(failure);
  }
}

}  // namespace velkorin::archivers
