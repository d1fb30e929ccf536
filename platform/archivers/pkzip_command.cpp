/*
 * Runs one PKZIP command from its arguments to its exit code: it parses them, lists each named
 * file or wildcard into sources, then updates the archive, either directly or through a stage that
 * holds it. Along the way doing_ and subject_ record the current step and the name it concerns.
 * Failures thrown from below reach RunPkzip, which hands them back to the same Pkzip object, so
 * those two fields still pick the message and exit code. A stage, when given, also sets options
 * and takes notes of failures for the caller.
 */
#include "platform/archivers/pkzip_command.h"

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/archivers/zip/pkzip_arguments.h"
#include "platform/archivers/zip/zip_writer.h"
#include "platform/dos/shell/noted_lines.h"
#include "platform/dos/wildcard.h"
#include "platform/failure/failure.h"
#include "platform/host/interruption.h"

namespace velkorin::archivers {
namespace {

constexpr int kZipOutOfMemory = 4;

// Several numbers share one wording; a number without its own is shown in digits, so the message
// still identifies the failure.
std::string Reason(int number) {
  switch (number) {
    case ErrFileNotFound:
      return "file not found";
    case ErrPathNotFound:
      return "path not found";
    case ErrPathFileAccess:
    case ErrPermissionDenied:
      return "access denied";
    case ErrDiskFull:
      return "disk full";
    case ErrDeviceUnavailable:
    case ErrDiskNotReady:
      return "drive not ready";
    case ErrBadFileName:
    case ErrBadFileNameOrNumber:
      return "bad file name";
    default:
      return "error " + std::to_string(number);
  }
}

class Pkzip {
 public:
  Pkzip(dos::ProgramContext& context, ZipStage* stage)
      : context_(context), stage_(stage) {}

  int Run() {
    std::string problem;
    std::optional<PkzipCommand> command =
        ParsePkzipArguments(context_.arguments, problem);
    if (!command) return Fail(kZipBadSwitch, problem);
    const std::string archive = WithZipExtension(command->archive);
    // Set before HostPath, so that a Failure thrown there is told as "Can't create" with this
    // name.
    doing_ = Doing::kFindingArchive;
    subject_ = archive;
    const std::string archive_host = context_.fs.HostPath(archive);
    std::vector<ZipSource> sources;
    for (const std::string& file : command->files) {
      // A nonzero code has already been told through Fail, and the run ends here before the
      // archive is written.
      if (const int code = Collect(file, archive_host, sources)) return code;
    }
    ZipOptions options;
    options.level = command->level;
    options.password = command->password;
    const ReadBackChecks checks =
        stage_ != nullptr ? stage_->read_back() : ReadBackChecks::kAll;
    // kAll turns on both options, kNone neither, and any other value read_back alone. Without a
    // stage it is kAll.
    options.read_back = checks != ReadBackChecks::kNone;
    options.compare_carried = checks == ReadBackChecks::kAll;
    if (stage_ != nullptr) options.encryption = stage_->encryption();
    options.archived_from_copy = [this](const ZipSource& source) {
      Say("PKZIP: " + source.entry_name +
          " changed while read; archived from one copy, which may be torn\r\n");
      if (stage_ != nullptr) stage_->NoteArchivedFromCopy(source.host_path);
    };
    // Must follow the listing: from here a Failure is told against the archive, and ReadingSources
    // is false.
    doing_ = Doing::kWriting;
    subject_ = archive;
    Say((context_.fs.Exists(archive) ? "Updating ZIP: " : "Creating ZIP: ") +
        context_.fs.FullPath(archive) + "\r\n");
    const ZipProgress progress = [this](std::string_view text) {
      dos::ThrowIfInterrupted();
      Say(text);
    };
    if (stage_ != nullptr && stage_->holding()) {
      stage_->UpdateOf(context_.host, archive_host)
          .Add(sources, options, progress);
    } else {
      UpdateZipArchive(context_.host, archive_host, sources, options, progress);
    }
    return kZipDone;
  }

  int Fail(int code, const std::string& message) {
    if (line_open_) Say("\r\n");  // after "Adding: ...  Deflating"
    Say("PKZIP: " + message + "\r\n");
    return code;
  }

  // Whether a failure now is one of the sources' (their listing).
  bool ReadingSources() const { return doing_ == Doing::kListing; }

  // A failure of the DOS layer, told by what was being done.
  int Fail(const Failure& failure) {
    switch (doing_) {
      case Doing::kFindingArchive:
        return Fail(kZipCannotOpenArchive, "Can't create " + subject_ + ": " +
                                               Reason(failure.number()));
      case Doing::kListing:
        // A directory that is there but cannot be read is no empty one.
        if (failure.number() != ErrFileNotFound &&
            failure.number() != ErrPathNotFound) {
          return Fail(kZipCannotReadSource, "Can't read " + subject_ + ": " +
                                                Reason(failure.number()));
        }
        return Fail(kZipNothingMatched, "No files found: " + subject_);
      case Doing::kWriting:
        break;
    }
    // Here subject_ is the archive, so a full disk while writing A.ZIP gives "PKZIP: A.ZIP: disk
    // full" and kZipDiskFull; other numbers give kZipCannotWriteArchive.
    return Fail(
        failure.number() == ErrDiskFull ? kZipDiskFull : kZipCannotWriteArchive,
        subject_ + ": " + Reason(failure.number()));
  }

 private:
  enum class Doing { kFindingArchive, kListing, kWriting };

  // The files one name or wildcard matches, the archive itself left out.
  int Collect(const std::string& file, const std::string& archive_host,
              std::vector<ZipSource>& sources) {
    doing_ = Doing::kListing;
    subject_ = file;
    std::vector<dos::DirectoryEntry> matches = context_.fs.List(file);
    // Asked only when a plain name listed nothing, so that a directory gets its own message
    // instead of "No files found".
    if (matches.empty() && !dos::HasWildcard(file) &&
        context_.fs.IsDirectory(file)) {
      return Fail(kZipCannotReadSource, "Can't open " + file + ": a directory");
    }
    std::size_t added = 0;
    for (dos::DirectoryEntry& entry : matches) {
      // Compared by host path, so a wildcard that also matches the archive does not add it to
      // itself. If it was the only match, added stays 0 and the name fails as unmatched.
      if (entry.host_path == archive_host) continue;
      for (const std::string& twin : entry.twins) {
        dos::NoteOnStandardError(dos::TwinLeftOutLine(entry, twin));
      }
      // Moves the strings out of entry, so the twin lines above, which read it, must come first.
      sources.push_back({std::move(entry.host_path), std::move(entry.name),
                         std::move(entry.directory), entry.size});
      ++added;
    }
    // Counted for each name: with two names, one matching three files and the other none, the
    // command still fails.
    if (added == 0) return Fail(kZipNothingMatched, "No files found: " + file);
    return 0;
  }

  void Say(std::string_view text) {
    // Needed before back(), which is undefined on an empty view.
    if (text.empty()) return;
    context_.standard_output.Write(text);
    line_open_ = text.back() != '\n';
  }

  dos::ProgramContext& context_;
  // May be null, so each use checks it first.
  ZipStage* stage_;
  // True while the last text written lacks a final newline; Fail then ends that line before its
  // message.
  bool line_open_ = false;
  Doing doing_ = Doing::kFindingArchive;
  std::string subject_;
};

}  // namespace

// The one place where failures of the DOS layer and of the writer become
// this program's exit code and message.
int RunPkzip(dos::ProgramContext& context, ZipStage* stage) {
  // Declared outside the try, so the handlers can still read what it was doing when the exception
  // left Run.
  Pkzip pkzip(context, stage);
  if (stage != nullptr) {  // an earlier add's
    stage->TakeSourceFailure();
    stage->TakeFailedInAddBefore();
  }
  try {
    return pkzip.Run();
  } catch (const ZipFailure& failure) {
    if (stage != nullptr && failure.of_add_before()) {
      stage->NoteFailedInAddBefore();
    }
    // A source's failure names the source, for the caller's words.
    if (stage != nullptr && !failure.source().empty()) {
      stage->NoteSourceFailure(
          Failure(failure.number(), failure.source(), failure.source_reason()));
    }
    return pkzip.Fail(failure.exit_code(), failure.message());
  } catch (const Failure& failure) {
    if (stage != nullptr && pkzip.ReadingSources() && !failure.item().empty()) {
      stage->NoteSourceFailure(failure);
    } else if (stage != nullptr && failure.item().empty() &&
               !failure.reason().empty()) {
      // A failure of the machine's that names no file (no random bytes
      // for the encryption) is told in its own words, not as a file that
      // could not be opened.
      stage->NoteSourceFailure(failure);
    }
    return pkzip.Fail(failure);
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would otherwise turn it into
    // kZipCannotGoOn.
    return pkzip.Fail(kZipOutOfMemory, "Not enough memory");
  } catch (const std::exception& error) {
    // Threads refused by the host and the like.
    return pkzip.Fail(kZipCannotGoOn, error.what());
  }
}

}  // namespace velkorin::archivers
