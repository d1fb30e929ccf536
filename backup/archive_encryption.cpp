/*
 * Checks the requested archive encryption against the configured format and password, then
 * switches the in-process ZIP stage to AES-256; without a setting the stage is left untouched.
 */
#include "backup/archive_encryption.h"

#include <optional>
#include <string>

#include "common/scramble.h"
#include "platform/failure/failure.h"

namespace velkorin {

void CheckArchiveEncryption(RunContext& context) {
  const std::optional<std::string>& setting = context.services.encryption;
  if (!setting) return;
  const Configuration& config = context.Configuration;
  const std::string password = UnscramblePassword(
      config.PacketPassword, BackupScrambleShift(config.KeyLine));
  const std::string problem =
      ArchiveEncryptionProblem(setting, config.ArchiveFormat, password);
  // Raised before SetEncryption, so a rejected setting never reaches the stage.
  if (!problem.empty()) throw Failure(ErrIllegalFunctionCall, {}, problem);
  context.services.runner.zip_stage().SetEncryption(
      archivers::ZipEncryption::kAes256);
}

}  // namespace velkorin
