// DOS names in upper case: the one ASCII-only helper. Only 'a' to 'z'
// change, whatever the locale, as DOS names compare the same under every
// code page the programs may be run with.
#pragma once

#include <string>
#include <string_view>

namespace velkorin::dos {

constexpr bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Upper-cases `text` in place.
constexpr void MakeUpperCase(std::string& text) {
  for (char& c : text) c = AsciiUpper(c);
}

std::string UpperCase(std::string_view text);

// Equal but for the case of ASCII letters; allocates nothing.
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace velkorin::dos
