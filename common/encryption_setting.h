// The encryption of the day's archive as the environment's
// VELKORIN_ENCRYPTION asks: unset (or empty), PKZIP 2.0's, as the password
// in VELKORIN.CFG has always given; "aes256", AES-256 as WinZip's AE-2
// defines it, for a ZIP archive with a password of ASCII characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkorin {

inline constexpr const char* kEncryptionVariable = "VELKORIN_ENCRYPTION";
inline constexpr std::string_view kAes256Setting = "aes256";

// The setting as the environment holds it; none when unset or empty.
std::optional<std::string> EncryptionSettingFromEnvironment();

// Why a night cannot encrypt as `setting` asks, with this archive format and
// (unscrambled) password: an unknown value, the ARJ format, the password OFF,
// a password outside ASCII (readers do not agree on how such a password
// becomes bytes). Empty when it can, or when there is no setting.
std::string ArchiveEncryptionProblem(const std::optional<std::string>& setting,
                                     std::string_view format,
                                     std::string_view password);

}  // namespace velkorin
