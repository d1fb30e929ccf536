/*
 * Finds who owns VELKORIN.CFG, takes on that user's identity and tells of it on standard error.
 * The inner function returns the name taken, returns nothing when the identity stays, or throws;
 * the outer one turns that throw into the start's kept failure, so the program can go on to its
 * own handler.
 */
#include "common/configuration_owner.h"

#include <cstdio>
#include <optional>
#include <string>

#include "common/configuration.h"
#include "platform/failure/failure.h"
#include "platform/host/host_identity.h"

namespace velkorin {
namespace {

// The user taken on, or nothing when the program stays who it is.
std::optional<std::string> BecomeConfigurationOwner(const dos::FileSystem& fs) {
  std::string path;
  try {
    path = fs.HostPath(kConfigurationFileName);
  } catch (const Failure&) {
    return std::nullopt;  // loading it fails the same way, and says so
  }
  const std::optional<unsigned> owner = dos::OtherUserOwning(path);
  if (!owner) return std::nullopt;
  try {
    return dos::BecomeUser(*owner);
  } catch (const Failure& failure) {
    // The caught failure's item is the user's name, so it moves into the reason and the file takes
    // its place; number and errno pass on unchanged.
    throw Failure(
        failure.number(), kConfigurationFileName,
        "it belongs to " + failure.item() +
            ", whose identity the program could not take: " + failure.reason(),
        failure.host_errno());
  }
}

}  // namespace

void RunAsConfigurationOwner(const dos::FileSystem& fs,
                             std::string_view program,
                             dos::StartingPlace& start) {
  // The first failure stays the one reported; a second would overwrite it.
  if (start.failure) return;
  try {
    if (const std::optional<std::string> user = BecomeConfigurationOwner(fs)) {
      const std::string line = std::string(program) + ": " +
                               kConfigurationFileName + " belongs to " + *user +
                               ": running as " + *user + "\n";
      std::fputs(line.c_str(), stderr);
      std::fflush(stderr);
    }
  } catch (const Failure& failure) {
    start.failure = failure;
  }
}

}  // namespace velkorin
