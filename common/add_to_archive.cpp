/*
 * Turns the archiver table's rows into command lines, runs them through the command interpreter,
 * and brackets a stage's adds so that they take effect together. AddToArchive builds its line with
 * ArchiveCommandLine and chooses the runner's method by whether there is a password. The adds meet
 * in the runner's two stage objects, which ArchiveStage holds from construction to destruction, so
 * Commit has to come after the last add and before the object goes.
 */
#include "common/add_to_archive.h"

#include "common/archiver_table.h"
#include "platform/archivers/zip/zip_writer.h"
#include "platform/base/text.h"
#include "platform/failure/failure.h"

namespace velkorin {
namespace {

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

// The password as the switch carries it: as typed when the interpreter
// takes it so; in double quotes, each quote doubled, when it holds a blank,
// a tab, a redirection sign or a quote, so it reaches the archiver whole.
std::string PasswordText(std::string_view password) {
  if (password.find_first_of(" \t<>|\"") == std::string_view::npos) {
    return std::string(password);
  }
  std::string quoted = "\"";
  for (char c : password) {
    quoted += c;
    // The password a"b leaves as "a""b", with the outer quotes added before and after the loop.
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

}  // namespace

bool IsArchiveFormat(std::string_view format) {
  return ArchiverForFormat(format) != nullptr;
}

std::string ArchiveCommandLine(std::string_view backup_dir,
                               std::string_view archive_name,
                               std::string_view source_dir,
                               std::string_view file, std::string_view password,
                               std::string_view format) {
  const Archiver* archiver = ArchiverForFormat(format);
  if (archiver == nullptr) return {};
  // The comparison is exact: "off" in small letters counts as a password.
  const bool encrypt = password != kNoPassword;
  const std::string carried = encrypt ? PasswordText(password) : "";
  // The row's texts bring their own blanks, so none is added around the switches: ZIP with C:\B,
  // A.ZIP, D:\S, *.* and password X gives PKZIP C:\B\A.ZIP D:\S\*.* -Ex -SX > Nul.
  return Join({archiver->command, backup_dir, "\\", archive_name, " ",
               source_dir, "\\", file, archiver->switches,
               encrypt ? archiver->password_switch : "", carried, " > Nul"});
}

int AddToArchive(CommandLineRunner& runner, std::string_view backup_dir,
                 std::string_view archive_name, std::string_view source_dir,
                 std::string_view file, std::string_view password,
                 std::string_view format) {
  const std::string line = ArchiveCommandLine(
      backup_dir, archive_name, source_dir, file, password, format);
  // A built line holds at least the archiver's command, so an empty one can only mean an unknown
  // format.
  if (line.empty()) return 0;
  if (password == kNoPassword) return runner.RunCommandLine(line);
  return runner.RunPasswordCommandLine(line);
}

Failure SourceFailure(const Failure& source) {
  const int number = source.number() == ErrDeviceIoError ? ErrDeviceIoError
                                                         : ErrPathFileAccess;
  return Failure(number, source.item(), source.reason());
}

ArchiveStage::ArchiveStage(CommandLineRunner& runner) : runner_(runner) {
  runner_.zip_stage().Hold();
  runner_.arj_stage().Hold();
}

ArchiveStage::~ArchiveStage() {
  runner_.zip_stage().Release();
  runner_.arj_stage().Release();
}

// Both stages are committed whatever the format. A failure of the first leaves the second
// uncommitted, and the destructor then releases both.
void ArchiveStage::Commit(const std::string& archive) {
  try {
    runner_.zip_stage().Commit();
  } catch (const archivers::ZipFailure& failure) {
    // A noted source means that a file to be added failed, so the failure names that file and not
    // the archive.
    if (!failure.source().empty()) {
      throw SourceFailure(
          Failure(failure.number(), failure.source(), failure.source_reason()));
    }
    throw Failure(failure.number(), archive, failure.message());
  }
  try {
    runner_.arj_stage().Commit();
  } catch (const Failure& failure) {
    throw Failure(failure.number(), archive,
                  "can't put the updated archive in place: " +
                      (failure.reason().empty() ? ErrorName(failure.number())
                                                : failure.reason()),
                  failure.host_errno());
  }
}

}  // namespace velkorin
