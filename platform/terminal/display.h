// Shows the PC screen on an ANSI/xterm terminal: code page 437 in the
// terminal's character set, the PC colours, the cursor with its shape, and
// the bell. Changes are gathered and sent when the screen says a picture is
// whole (Present), only for the cells that changed.
#pragma once

#include <bitset>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pc/screen.h"
#include "platform/terminal/charset.h"

namespace velkorin::terminal {

struct TerminalSize {
  int rows = pc::kRows;
  int columns = pc::kColumns;
  bool operator==(const TerminalSize&) const = default;
};

// Select Graphic Rendition for a PC attribute: foreground in the low four
// bits (8 to 15 bright), background in the next three, bit 7 blink.
std::string SgrForAttribute(std::uint8_t attribute);
// DECSCUSR for a PC cursor shape: a shape reaching the upper half of the
// cell is a steady block, a lower one a steady underline.
std::string CursorShapeSequence(pc::CursorShape shape);

// What undoes the display's settings: colours, cursor shape and visibility,
// line wrapping.
inline constexpr std::string_view kDisplayRestore =
    "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h";

class Display : public pc::ScreenObserver {
 public:
  // Takes the bytes for the terminal; false means the terminal is gone and
  // nothing more is sent.
  using Sink = std::function<bool(std::string_view)>;
  // Asked before each drawing whether the terminal's size changed.
  using SizeCheck = std::function<std::optional<TerminalSize>()>;

  Display(const pc::Screen& screen, Sink sink, TerminalSize size,
          Charset charset = Charset::Utf8());

  // Clears the terminal and draws the whole screen.
  void Start();
  void Resize(TerminalSize size);
  void set_size_check(SizeCheck check) { size_check_ = std::move(check); }
  // Sends what changed since the last time.
  void Flush();
  // Sends kDisplayRestore.
  void Stop();
  bool broken() const { return broken_; }
  // The terminal's size when a picture was last drawn on a terminal too
  // small for the whole screen; none while every one was whole.
  const std::optional<TerminalSize>& cut() const { return cut_; }

  void CellsChanged(int row, int column, int count) override;
  void CursorChanged() override;
  void Bell() override;
  void Present() override { Flush(); }

 private:
  void Send(const std::string& bytes);

  const pc::Screen& screen_;
  Sink sink_;
  TerminalSize size_;
  Charset charset_;
  SizeCheck size_check_;
  std::bitset<pc::kRows * pc::kColumns> dirty_;
  bool redraw_all_ = false;
  bool cursor_dirty_ = false;
  int bells_ = 0;
  bool broken_ = false;
  std::optional<TerminalSize> cut_;
  // What the terminal shows now.
  bool cursor_shown_ = false;
  std::optional<std::uint8_t> attribute_;
  std::optional<pc::CursorShape> shape_;
};

}  // namespace velkorin::terminal
