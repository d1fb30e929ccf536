// Shows what the text console draws on a terminal and which keys it reads:
// colours, the bullet, a box, the cursor, and every key as "character/scan".
// "q" or the end of input ends it.
#include <cstdio>
#include <string>

#include "common/text_console.h"
#include "platform/pc/screen.h"
#include "platform/terminal/session.h"

namespace {

using velkorin::TextConsole;

constexpr int kKeysRow = 20;
constexpr int kCursorRow = 14;
constexpr int kCursorColumn = 10;
constexpr velkorin::pc::CursorShape kInsertShape{0, 7};
constexpr velkorin::pc::CursorShape kOverwriteShape{6, 7};

void DrawPicture(TextConsole& console) {
  console.SetColors(7, 0);
  console.ClearWindow();
  // The bar is painted first because the title written over it keeps the attributes already there:
  // 0x1F, bright white on blue.
  console.PaintCells(1, 1, 80, ' ', 0x1F);
  console.WriteKeepingAttributes(1, 2, "Console demo");
  console.MoveCursor(3, 1);
  console.WriteText("Colours:", false);
  for (int colour = 0; colour < 16; ++colour) {
    // Black on black would not show, so colour 0 alone gets background 7.
    console.SetColors(colour, colour == 0 ? 7 : 0);
    char label[4];
    std::snprintf(label, sizeof label, "%3d", colour);
    // Four columns a label: colour 15 starts at column 70 and ends at 72, inside the 80.
    console.MoveCursor(3, 10 + colour * 4);
    console.WriteText(label, false);
  }
  for (int background = 0; background < 8; ++background) {
    console.SetColors(15, background);
    console.MoveCursor(4, 10 + background * 4);
    console.WriteText(" bg ", false);
  }
  console.SetColors(12, 0);
  console.MoveCursor(6, 1);
  console.WriteText("\xFE Bullet", false);
  console.SetColors(14, 1);
  console.MoveCursor(8, 1);
  console.WriteText("\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBB", false);
  console.MoveCursor(9, 1);
  console.WriteText("\xBA Box  \xBA", false);
  console.MoveCursor(10, 1);
  console.WriteText("\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xBC", false);
  console.SetColors(7, 0);
  console.MoveCursor(kCursorRow, 1);
  console.WriteText("Cursor:", false);
  console.MoveCursor(kKeysRow, 1);
  console.WriteText("Keys:", false);
}

}  // namespace

int main() {
  velkorin::pc::Screen screen;
  // The session needs the screen, and the console needs the session's keyboard, which fixes the
  // order of these three.
  velkorin::terminal::Session session(screen);
  TextConsole console(screen, session.keyboard());
  DrawPicture(console);
  console.SetCursorShape(kInsertShape);
  console.ShowCursor(true);
  console.PlaceCursor(kCursorRow, kCursorColumn);

  // Must agree with the shape set above, or the first Insert would change nothing.
  bool insert = true;
  std::string keys;
  for (;;) {
    std::optional<velkorin::pc::Key> key = console.ReadKeyOrEnd();
    if (!key) break;
    char text[12];
    std::snprintf(text, sizeof text, " %d/%d", key->character, key->scan);
    // Each entry starts with a space, so the search below starts at 1 and whole entries go: "
    // 97/30 98/48" becomes " 98/48".
    keys += text;
    // The latest keys that fit on the row.
    while (keys.size() > 74) keys.erase(0, keys.find(' ', 1));
    // Cells 6 to 80 are blanked first, since a trimmed list can be shorter than the one it
    // replaces.
    console.PaintCells(kKeysRow, 6, 75, ' ', 0x07);
    console.WriteKeepingAttributes(kKeysRow, 6, keys);
    // Character 0 marks a key without a character; a typed character with the same scan code must
    // not toggle.
    if (key->character == 0 && key->scan == velkorin::pc::kScanInsert) {
      insert = !insert;
      console.SetCursorShape(insert ? kInsertShape : kOverwriteShape);
    }
    console.PlaceCursor(kCursorRow, kCursorColumn);
    // Tested after drawing, so the q is listed too.
    if (key->character == 'q') break;
  }
  session.Finish();
  return 0;
}
