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

// Orders as the upper-case forms would order (bytes compared unsigned).
constexpr bool LessIgnoringCase(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
    const auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace velkorin::dos
