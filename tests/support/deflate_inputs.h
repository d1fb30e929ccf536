// Inputs on which plain libdeflate (1.14, level 9) writes a dynamic block
// with a single distance code of length 0, which PKUNZIP 2.04g cannot
// inflate: texts of a line or two and records with no match worth taking.
// tests/platform/archivers/deflate/deflate_blocks_test.cpp shows that it does.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace velkorin::testing {

// Short texts as the system files and bulletins hold them, in which
// libdeflate takes no match; the first, of 63 bytes, with a URL.
inline const std::vector<std::string> kShortTexts = {
    "Visit our board at http://bbs.example.org for files and news.\r\n",
    "Sysop away Friday night; chat paging is off until Sunday.\r\n",
    "Nodes 1 and 2 go down at 3 AM for the nightly maintenance event.\r\n",
    "The file areas were reorganised last week; please check your download "
    "ratio before calling again.\r\n",
    "Remember: no handles with swear words, keep messages on topic, and be "
    "kind to new users of this BBS.\r\n",
};

// The message index of a Hudson message base: 3-byte records, a message
// number (low byte first) and the board it is on.
inline std::string IndexRecords(int count) {
  std::mt19937 random(11);
  std::string records;
  for (int number = 1; number <= count; ++number) {
    records += static_cast<char>(number & 0xff);
    records += static_cast<char>((number >> 8) & 0xff);
    records += static_cast<char>(1 + random() % 200);
  }
  return records;
}

// Every pair of bytes once (65,536 bytes): nothing of three bytes repeats,
// as in the code of a binary where no match is worth taking. The
// prefer-largest construction of the order-2 de Bruijn sequence over 256.
inline std::string DeBruijnPairs() {
  std::vector<bool> seen(256 * 256);
  std::string sequence(1, '\0');
  int last = 0;
  for (int i = 1; i < 256 * 256; ++i) {
    int next = 255;
    while (seen[last * 256 + next]) --next;
    seen[last * 256 + next] = true;
    sequence += static_cast<char>(next);
    last = next;
  }
  return sequence;
}

}  // namespace velkorin::testing
