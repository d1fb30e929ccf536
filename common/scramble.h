// The password on line 9 of VELKORIN.CFG is stored with every code moved up
// by a shift read from KeyLine.
#pragma once

#include <string>
#include <string_view>

namespace velkorin {

// The editor's reading: the last two characters of KeyLine, rounded to a
// whole number (half to even).
int EditorScrambleShift(std::string_view key_line);
// The backup run's reading: characters 9 and 10 of KeyLine, kept as read.
float BackupScrambleShift(std::string_view key_line);

// Both fail with Failure 5 on an empty text or a code leaving 0..255.
std::string ScramblePassword(std::string_view text, int shift);
std::string UnscramblePassword(std::string_view text, int shift);
std::string UnscramblePassword(std::string_view text, float shift);

}  // namespace velkorin
