// DOS names: 8.3 short names, wildcard matching and the wildcard rename rule.
#pragma once

#include <string>
#include <string_view>

namespace velkorin::dos {

// DOS wildcard matching, name and extension apart: `?` one character (or none
// at the end of a part), `*` the rest of that part, `*.*` everything. Both
// arguments are compared without regard to case.
//
// The rules are those of DOS's file control blocks: each part of the pattern
// is widened to 8 and 3 places (a `*` fills the rest of its part with `?`,
// anything after it in that part is ignored, a part longer than its places
// is cut). So a pattern without a dot has an empty extension: "*" and "FOO"
// match only names without an extension. A DIR that wants to show every
// file for a bare "*" adds ".*" itself, as COMMAND.COM did.
bool MatchesWildcard(std::string_view pattern, std::string_view name);
bool HasWildcard(std::string_view text);
// True when `name` is a valid DOS 8.3 name (any case): 1 to 8 characters,
// optionally a dot and 1 to 3 more, none of them a blank, a control
// character or one of  " * + , . / : ; < = > ? [ \ ] |  (bytes from 128 on are
// allowed, as code page 437 letters).
bool IsValidShortName(std::string_view name);
// A name as DOS reads it: a trailing dot ends it ("NOEXT." is "NOEXT"), a
// name part longer than 8 or an extension longer than 3 is cut
// ("ABCDEFGHX.IJK" is "ABCDEFGH.IJK"), and an extension alone stands for
// every name with it (".BAK" is "*.BAK"). "." and ".." stay as they are;
// the case is kept.
std::string ParsedDosName(std::string_view name);
// The DOS wildcard rename rule: a `?` in `new_pattern` takes the old name's
// character at that position, name (8) and extension (3) apart; `*` takes the
// rest of that part; other characters stand as written.
// ApplyRenamePattern("03-14-RA.BAK", "TMP??.DAT") is "TMP14.DAT".
std::string ApplyRenamePattern(std::string_view old_name,
                               std::string_view new_pattern);

}  // namespace velkorin::dos
