/*
 * Reads the encryption setting and judges whether an archive can be made as it asks. The checks go
 * from the setting itself to the format and then the password, and the first that objects gives
 * the text.
 */
#include "common/encryption_setting.h"

#include <algorithm>
#include <cstdlib>

#include "common/add_to_archive.h"
#include "platform/base/text.h"

namespace velkorin {

std::optional<std::string> EncryptionSettingFromEnvironment() {
  const char* setting = std::getenv(kEncryptionVariable);
  if (setting == nullptr || *setting == '\0') return std::nullopt;
  return std::string(setting);
}

std::string ArchiveEncryptionProblem(const std::optional<std::string>& setting,
                                     std::string_view format,
                                     std::string_view password) {
  if (!setting) return {};
  const std::string named = std::string(kEncryptionVariable) + "=" + *setting;
  if (*setting != kAes256Setting) {
    return named + " is not a setting velkorin knows (only " +
           std::string(kAes256Setting) + ", or none)";
  }
  // Compared in upper case, so "arj" is refused like "ARJ"; other formats pass here.
  if (dos::UpperCase(std::string(format)) == "ARJ") {
    return named + " needs the ZIP format: ARJ has no AES encryption";
  }
  if (password == kNoPassword) {
    return named + " needs a password, and the one in VELKORIN.CFG is OFF";
  }
  // The cast matters where char is signed: byte 0x82 would be -126 there and count as ASCII.
  if (std::any_of(password.begin(), password.end(),
                  [](char c) { return static_cast<unsigned char>(c) > 127; })) {
    return named +
           " needs a password of ASCII characters only: readers do not agree "
           "on how other characters become bytes";
  }
  return {};
}

}  // namespace velkorin
