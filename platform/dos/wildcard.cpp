/*
 * Matches, checks, cuts and renames 8.3 names purely as text, without asking the file system. Name
 * and extension are handled apart; matching widens pattern and name to arrays of equal length and
 * compares them place by place. No state is kept between calls.
 */
#include "platform/dos/wildcard.h"

#include <array>
#include <cctype>

#include "platform/base/text.h"

namespace velkorin::dos {
namespace {

// Splits at the first dot: DOS names have at most one.
std::pair<std::string_view, std::string_view> SplitName(std::string_view s) {
  std::size_t dot = s.find('.');
  // Without a dot the extension is empty, so `FOO` and `FOO.` split alike.
  if (dot == std::string_view::npos) return {s, {}};
  return {s.substr(0, dot), s.substr(dot + 1)};
}

// A part widened to `places` as in a file control block: blanks after the
// end, `?` for a `*` and all places after it.
template <std::size_t places>
std::array<char, places> Widen(std::string_view part) {
  std::array<char, places> out;
  out.fill(' ');
  for (std::size_t i = 0; i < places && i < part.size(); ++i) {
    if (part[i] == '*') {
      for (std::size_t j = i; j < places; ++j) out[j] = '?';
      break;
    }
    out[i] = AsciiUpper(part[i]);
  }
  return out;
}

template <std::size_t places>
bool PartMatches(std::string_view pattern, std::string_view name) {
  // Widening would cut a long name, and `ABCDEFGHX` would then match `ABCDEFGH`. A long pattern is
  // cut on purpose.
  if (name.size() > places) return false;
  std::array<char, places> p = Widen<places>(pattern);
  std::array<char, places> n = Widen<places>(name);
  for (std::size_t i = 0; i < places; ++i) {
    // The name's padding is compared too: `A?` matches `A` because `?` accepts the blank, while
    // `AB` does not.
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

bool IsNameCharacter(char c) {
  // Where char is signed, bytes from 128 on would be negative and fail the test below.
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 128) return true;
  if (IsAsciiLetter(c) || (c >= '0' && c <= '9')) return true;
  static constexpr std::string_view kSpecial = "!#$%&'()-@^_`{}~";
  return kSpecial.find(c) != std::string_view::npos;
}

bool IsValidPart(std::string_view part, std::size_t places) {
  if (part.empty() || part.size() > places) return false;
  for (char c : part) {
    if (!IsNameCharacter(c)) return false;
  }
  return true;
}

std::string RenamePart(std::string_view old_part, std::string_view pattern,
                       std::size_t places) {
  std::string out;
  // `i` is the position in both the pattern and the old part. `AB*` on `XYZ` gives `ABZ`: the star
  // stands at position 2 and takes the rest from there.
  for (std::size_t i = 0; i < pattern.size() && out.size() < places; ++i) {
    char c = pattern[i];
    if (c == '*') {
      if (i < old_part.size()) out += old_part.substr(i);
      break;
    }
    if (c == '?') {
      if (i < old_part.size()) out += old_part[i];
    } else {
      out += c;
    }
  }
  // Only the `*` branch can overshoot, when the old part is itself longer than `places`.
  if (out.size() > places) out.resize(places);
  return out;
}

}  // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  auto [pattern_name, pattern_ext] = SplitName(pattern);
  auto [name_name, name_ext] = SplitName(name);
  return PartMatches<8>(pattern_name, name_name) &&
         PartMatches<3>(pattern_ext, name_ext);
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool IsValidShortName(std::string_view name) {
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return IsValidPart(name, 8);
  // A second dot falls into the extension and is refused there; a trailing dot leaves an empty
  // extension, which is refused as well.
  return IsValidPart(name.substr(0, dot), 8) &&
         IsValidPart(name.substr(dot + 1), 3);
}

std::string ParsedDosName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return std::string(name);
  auto [base, extension] = SplitName(name);
  // Only the first dot counts: the extension ends at a second one.
  extension = extension.substr(0, extension.find('.'));
  std::string out(base.substr(0, 8));
  if (out.empty() && !extension.empty()) out = "*";
  if (!extension.empty()) out += "." + std::string(extension.substr(0, 3));
  return out;
}

std::string ApplyRenamePattern(std::string_view old_name,
                               std::string_view new_pattern) {
  auto [old_base, old_ext] = SplitName(old_name);
  auto [pattern_base, pattern_ext] = SplitName(new_pattern);
  std::string base = RenamePart(old_base, pattern_base, 8);
  std::string ext = RenamePart(old_ext, pattern_ext, 3);
  // The dot goes with an empty extension: `FOO.BAK` renamed by `*.` is `FOO`.
  return ext.empty() ? base : base + "." + ext;
}

}  // namespace velkorin::dos
