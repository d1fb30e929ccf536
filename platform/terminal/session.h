// The programs' link to the world outside: around the PC screen it sets up
// the terminal (raw input, the alternate screen, the display) and the
// keyboard, and at the end puts the terminal back and leaves the screen's
// last picture for automation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/pc/keyboard.h"
#include "platform/pc/screen.h"
#include "platform/terminal/charset.h"

namespace velkorin::terminal {

struct SessionOptions {
  int input_fd = 0;
  int output_fd = 1;
  // Where the 4000-byte screen image is written at the end; empty: nowhere.
  std::string screen_file;
  // How the screen is shown and typed characters are read.
  Charset charset = Charset::Utf8();
  // Ctrl-C typed at the terminal (where the terminal does not make it a
  // signal, its keys being read raw): when set, called in its place, and it
  // may throw to end the program through the program's own handler; unset,
  // the terminal is put back and the program ends with 130.
  std::function<void()> on_interrupt_key = nullptr;
  // The line standard error gets after the final screen when the terminal
  // was too small for the whole screen (rows, columns of the terminal), with
  // its line end; unset, none.
  std::function<std::string(int rows, int columns)> cut_notice = nullptr;

  // Standard input and output, the image file named by VELKORIN_SCREEN,
  // the character set of the locale (LC_ALL, LC_CTYPE, LANG), or code page
  // 437 as it is when VELKORIN_CP437 is set to anything but "" or "0".
  static SessionOptions FromEnvironment();
};

// The final screen as text: 25 lines, code page 437 in `charset`, trailing
// blanks of each row removed, each line ended by "\n".
std::string ScreenText(const pc::Screen& screen,
                       const Charset& charset = Charset::Utf8());

// Light grey on black: the colours the prompt continues in.
inline constexpr std::uint8_t kPromptAttribute = 0x07;

// The final screen for a terminal: each row with its colours (SGR), blanks
// on black at its end and empty rows at the bottom left out, each row
// ended by a colour reset and "\n"; then the prompt's colours. Rows are cut
// after `columns` cells, so that a narrower terminal does not wrap them.
std::string ColouredScreenText(const pc::Screen& screen, const Charset& charset,
                               int columns = pc::kColumns);

class Session {
 public:
  explicit Session(pc::Screen& screen);
  Session(pc::Screen& screen, SessionOptions options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Keys from the terminal, or from standard input when that is no
  // terminal (then nothing typed ahead is thrown away, and the end of input
  // is reported).
  pc::Keyboard& keyboard();
  // Whether the screen is being drawn on a terminal.
  bool drawing() const;

  // While the terminal is smaller than the screen, shows `notice` (for the
  // terminal's rows and columns) in place of it and waits for the terminal
  // to grow or for a key: true once the whole screen fits (it is drawn
  // again), false when Esc was pressed or input ended. True at once when
  // the screen fits, is not drawn, or keys come from no terminal.
  bool WaitForWholeScreen(
      const std::function<std::string(int rows, int columns)>& notice);

  // Puts the terminal back; without a terminal prints the final screen as
  // text; writes the screen image. Done once; the destructor does it too.
  void Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velkorin::terminal
