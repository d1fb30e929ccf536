#include "common/scramble.h"

#include <cfenv>
#include <cmath>

#include "platform/failure/failure.h"

namespace velkorin {
namespace {

// Reads text as a decimal number the way the original BASIC did: leading
// blanks skipped, an optional sign, digits with at most one decimal point;
// reading stops at the first character that cannot continue the number.
// Nothing readable gives 0.
double ReadDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  double value = 0;
  double scale = 0;  // 0 before the decimal point, then 0.1, 0.01, ...
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale /= 10;
      }
    } else if (c == '.' && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
  }
  return negative ? -value : value;
}

// Nearest whole number, a half going to the even neighbour.
double RoundHalfEven(double value) {
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  double result = std::nearbyint(value);
  std::fesetround(saved);
  return result;
}

std::string Shift(std::string_view text, double shift) {
  // The first character is taken before the length is looked at, so an
  // empty text fails.
  if (text.empty()) {
    throw Failure(ErrIllegalFunctionCall, {}, "an empty password");
  }
  std::string result;
  result.reserve(text.size());
  for (unsigned char c : text) {
    double code = RoundHalfEven(static_cast<double>(c) + shift);
    if (code < 0 || code > 255) {
      throw Failure(ErrIllegalFunctionCall, {},
                    "a password that the key line cannot unscramble");
    }
    result.push_back(static_cast<char>(static_cast<unsigned char>(code)));
  }
  return result;
}

}  // namespace

int EditorScrambleShift(std::string_view key_line) {
  std::string_view taken =
      key_line.size() < 2 ? key_line : key_line.substr(key_line.size() - 2);
  // Held as a 16-bit whole number; two characters cannot leave that range.
  return static_cast<int>(RoundHalfEven(ReadDecimal(taken)));
}

float BackupScrambleShift(std::string_view key_line) {
  std::string_view taken =
      key_line.size() < 9 ? std::string_view{} : key_line.substr(8, 2);
  return static_cast<float>(ReadDecimal(taken));
}

std::string ScramblePassword(std::string_view text, int shift) {
  return Shift(text, shift);
}

std::string UnscramblePassword(std::string_view text, int shift) {
  return Shift(text, -static_cast<double>(shift));
}

std::string UnscramblePassword(std::string_view text, float shift) {
  return Shift(text, -static_cast<double>(shift));
}

}  // namespace velkorin
