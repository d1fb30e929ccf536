/*
 * Upper-cases a copy through MakeUpperCase, leaving the caller's text as it was.
 */
#include "platform/base/text.h"

namespace velkorin::dos {

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  MakeUpperCase(upper);
  return upper;
}

}  // namespace velkorin::dos
