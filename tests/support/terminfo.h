// Key sequences as the terminfo entries of real terminals define them, read
// with `infocmp` (the entries of most terminals come with ncurses-term).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "tests/support/shell.h"

namespace velkorin::testing {

// The terminals sysops use, by their terminfo names.
inline constexpr const char* kSysopTerminals[] = {
    "xterm", "screen", "tmux",    "linux",     "rxvt",
    "putty", "gnome",  "konsole", "alacritty",
};

// A terminfo string as the bytes it stands for: \E, ^X, \n, \ooo and the
// other escapes of terminfo's source form.
inline std::string TerminfoBytes(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '^' && i + 1 < text.size()) {
      char next = text[++i];
      bytes += next == '?' ? '\x7f' : static_cast<char>(next & 0x1F);
    } else if (c == '\\' && i + 1 < text.size()) {
      char next = text[++i];
      switch (next) {
        case 'E':
        case 'e':
          bytes += '\x1b';
          break;
        case 'n':
          bytes += '\n';
          break;
        case 'r':
          bytes += '\r';
          break;
        case 't':
          bytes += '\t';
          break;
        case 'b':
          bytes += '\b';
          break;
        case 'f':
          bytes += '\f';
          break;
        case 's':
          bytes += ' ';
          break;
        default:
          if (next >= '0' && next <= '7') {
            int value = 0;
            std::size_t end = i;
            while (end < text.size() && end < i + 3 && text[end] >= '0' &&
                   text[end] <= '7') {
              value = value * 8 + (text[end++] - '0');
            }
            i = end - 1;
            bytes += value == 0 ? '\x80' : static_cast<char>(value);
          } else {
            bytes += next;  // \\ \, \: \^
          }
      }
    } else {
      bytes += c;
    }
  }
  return bytes;
}

// The string capabilities of a terminal's entry, as bytes; empty when
// infocmp or the entry is missing.
inline std::map<std::string, std::string> TerminfoStrings(
    const std::string& terminal) {
  std::map<std::string, std::string> strings;
  ShellResult entry =
      Shell("infocmp -1 -x " + ShellQuote(terminal) + " 2>/dev/null");
  if (entry.exit_code != 0) return strings;
  std::size_t start = 0;
  while (start < entry.output.size()) {
    std::size_t end = entry.output.find('\n', start);
    if (end == std::string::npos) end = entry.output.size();
    std::string_view line(entry.output.data() + start, end - start);
    start = end + 1;
    if (line.empty() || line[0] != '\t') continue;  // the name line, notes
    line.remove_prefix(1);
    if (!line.empty() && line.back() == ',') line.remove_suffix(1);
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;  // a flag or a number
    strings[std::string(line.substr(0, equals))] =
        TerminfoBytes(line.substr(equals + 1));
  }
  return strings;
}

// The same key as a terminal sends it outside keypad-transmit mode: the
// cursor keys' Esc O x there is Esc [ x.
inline std::string NormalModeForm(std::string sequence) {
  if (sequence.size() == 3 && sequence.compare(0, 2, "\x1bO") == 0 &&
      std::string_view("ABCDHF").find(sequence[2]) != std::string_view::npos) {
    sequence[1] = '[';
  }
  return sequence;
}

}  // namespace velkorin::testing
