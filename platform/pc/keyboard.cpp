/*
 * Hands out scripted keys in order; an empty script reads as ended input.
 */
#include "platform/pc/keyboard.h"

namespace velkorin::pc {

std::optional<Key> ScriptedKeyboard::ReadKey() {
  if (keys_.empty()) return std::nullopt;
  Key key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace velkorin::pc
