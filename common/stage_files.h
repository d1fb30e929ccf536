// What the night's four archive stages archive: the named files of the
// system files, the user base and the message base, and the file database's
// three wildcards. The night archives them; the set-up check looks for them.
#pragma once

#include <array>
#include <string_view>

namespace velkorin {

inline constexpr std::string_view kListEnd = "END";

inline constexpr std::array<std::string_view, 11> SystemFiles = {
    "CONFIG.RA",  "FILES.RA",    "FGROUPS.RA", "MESSAGES.RA",
    "MGROUPS.RA", "PROTOCOL.RA", "MODEM.RA",   "LANGUAGE.RA",
    "LIMITS.RA",  "EVENTS.RA",   kListEnd};
inline constexpr std::array<std::string_view, 4> UserBaseFiles = {
    "USERSIDX.BBS", "USERS.BBS", "USERSXI.BBS", kListEnd};
inline constexpr std::array<std::string_view, 8> MessageBaseFiles = {
    "MSGIDX.BBS", "MSGINFO.BBS", "MSGTOIDX.BBS", "NETMAIL.BBS",
    "MSGTXT.BBS", "MSGHDR.BBS",  "LASTREAD.BBS", kListEnd};

// The file database's three wildcards, each in a subdirectory of its own,
// with their screen labels.
struct FileDatabaseStep {
  std::string_view label;
  std::string_view wildcard;
  std::string_view directory;  // the subdirectory the wildcard looks in
};
inline constexpr std::array<FileDatabaseStep, 3> kFileDatabaseSteps = {{
    {"Index Files..", "IDX\\*.IDX", "IDX"},
    {"Header Files..", "HDR\\*.HDR", "HDR"},
    {"Discription Files..", "TXT\\*.TXT", "TXT"},
}};

}  // namespace velkorin
