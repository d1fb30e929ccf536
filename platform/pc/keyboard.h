// The PC keyboard: keystrokes as (character code, scan code) pairs.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace velkorin::pc {

struct Key {
  std::uint8_t character = 0;  // 0 for extended keys
  std::uint8_t scan = 0;
  bool operator==(const Key&) const = default;
};

// Scan codes of the extended keys the programs know.
enum ScanCode : std::uint8_t {
  // An extended key the PC has no code of its own for (Shift with a cursor
  // key, which it tells apart only by its shift flags).
  kScanNoCode = 0,
  kScanEsc = 1,
  kScanBackspace = 14,
  kScanShiftTab = 15,
  kScanEnter = 28,
  kScanF1 = 59,
  kScanF10 = 68,
  kScanHome = 71,
  kScanUp = 72,
  kScanPageUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPageDown = 81,
  kScanInsert = 82,
  kScanDelete = 83,
  kScanF11 = 133,
  kScanF12 = 134,
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual bool KeyWaiting() = 0;
  // Waits for a key. Returns nothing when input has ended for good.
  virtual std::optional<Key> ReadKey() = 0;
  // Throws away keys typed ahead (where the keyboard is typed at).
  virtual void DiscardWaitingKeys() = 0;
};

// The in-memory keyboard for tests: a script of keys.
class ScriptedKeyboard : public Keyboard {
 public:
  ScriptedKeyboard() = default;
  explicit ScriptedKeyboard(std::deque<Key> keys) : keys_(std::move(keys)) {}
  void Push(Key key) { keys_.push_back(key); }
  bool KeyWaiting() override { return !keys_.empty(); }
  std::optional<Key> ReadKey() override;
  // Scripted keys are meant, not typed ahead: nothing is thrown away.
  void DiscardWaitingKeys() override { ++discards_; }
  int discards() const { return discards_; }

 private:
  std::deque<Key> keys_;
  int discards_ = 0;
};

}  // namespace velkorin::pc
