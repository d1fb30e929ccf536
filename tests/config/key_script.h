// Keys written as a script for the editor's tests: printable characters
// stand for themselves, named keys in braces ("{Home}", "{STab}").
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

#include "platform/pc/keyboard.h"

namespace velkorin {

// Walks the script from the front, cutting off what it has used. A plain character becomes a key
// with scan code 0, a braced name the pair from the table: "a{BS}" gives {97, 0} and then {8, 14}.
// An empty script gives no keys.
inline std::vector<pc::Key> Keys(std::string_view script) {
  static const std::pair<std::string_view, pc::Key> kNamed[] = {
      {"BS", {8, 14}},
      {"Tab", {9, 15}},
      {"Enter", {13, 28}},
      {"Esc", {27, 1}},
      {"STab", {0, pc::kScanShiftTab}},
      {"Home", {0, pc::kScanHome}},
      {"End", {0, pc::kScanEnd}},
      {"Left", {0, pc::kScanLeft}},
      {"Right", {0, pc::kScanRight}},
      {"Ins", {0, pc::kScanInsert}},
      {"Del", {0, pc::kScanDelete}},
      {"Up", {0, pc::kScanUp}},
      {"Down", {0, pc::kScanDown}},
      {"PgUp", {0, pc::kScanPageUp}},
      {"PgDn", {0, pc::kScanPageDown}},
      {"F1", {0, 59}},
      {"F10", {0, 68}},
      {"^A", {1, 30}},
      {"^Z", {26, 44}},
      {"^_", {31, 12}},
      {"{", {'{', 26}},
  };
  std::vector<pc::Key> keys;
  while (!script.empty()) {
    if (script[0] != '{') {
      keys.push_back({static_cast<std::uint8_t>(script[0]), 0});
      script.remove_prefix(1);
      continue;
    }
    // The search starts at 2 so that the character after the opening brace counts as part of the
    // name. With no closing brace the name is the rest of the script.
    std::size_t close = script.find('}', 2);
    std::string_view name = script.substr(1, close - 1);
    bool found = false;
    for (const auto& [known, key] : kNamed) {
      if (known == name) {
        keys.push_back(key);
        found = true;
      }
    }
    // An unknown name fails the test without stopping it: no key is added, and reading goes on
    // behind the name.
    EXPECT_TRUE(found) << "no key named " << name;
    script.remove_prefix(close == std::string_view::npos ? script.size()
                                                         : close + 1);
  }
  return keys;
}

inline void PushKeys(pc::ScriptedKeyboard& keyboard, std::string_view script) {
  for (pc::Key key : Keys(script)) keyboard.Push(key);
}

}  // namespace velkorin
