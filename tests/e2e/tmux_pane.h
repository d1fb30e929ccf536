// A program in a real terminal for the end-to-end tests: tmux runs it in
// an 80x25 pane (or one of another size) of a server of its own, keys are sent
// as a user types them, and the pane is read back with its colours.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/board_fixture.h"

namespace velkorin::e2e {

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One tmux server of its own with one pane running a command.
class Pane {
 public:
  Pane() {
    static std::atomic<int> count{0};
    socket_ = "velkorin-test-" + std::to_string(getpid()) + "-" +
              std::to_string(count++);
  }
  ~Pane() { Tmux("kill-server"); }

  // Starts the program once the pane is set up: it keeps the pane when the
  // program ends and copies everything the program writes to `raw_log`.
  void Start(const std::string& directory, const std::string& environment,
             const std::string& raw_log,
             const std::string& program = "velkconf", int columns = 80,
             int rows = 25) {
    std::string command = "cd " + ShellQuote(directory) +
                          " && read go && exec env " + environment + " " +
                          ShellQuote(BinPath(program));
    Tmux("new-session -d -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " " + ShellQuote(command));
    Tmux("set-option -g remain-on-exit on");
    Tmux("pipe-pane -o " + ShellQuote("cat >> " + ShellQuote(raw_log)));
    Keys("Enter");
  }
  ShellResult Tmux(const std::string& arguments) {
    // A UTF-8 server and pane, whatever the tester's locale.
    return Shell("LC_ALL=C.UTF-8 tmux -L " + socket_ + " " + arguments +
                 " 2>&1");
  }
  void Keys(const std::string& keys) { Tmux("send-keys " + keys); }
  void Text(const std::string& text) {
    Tmux("send-keys -l " + ShellQuote(text));
  }
  // The window, and with it the pane, as a user drags it to a new size.
  void Resize(int columns, int rows) {
    Tmux("resize-window -x " + std::to_string(columns) + " -y " +
         std::to_string(rows));
  }
  std::string Screen() { return Tmux("capture-pane -p").output; }
  // The pane with what has scrolled off its top; `joined`: each line the
  // terminal wrapped is one line again.
  std::string History(bool joined = false) {
    return Tmux(std::string("capture-pane -p -S -") + (joined ? " -J" : ""))
        .output;
  }
  std::string ColouredScreen() { return Tmux("capture-pane -p -e -N").output; }
  std::string Show(const std::string& format) {
    std::string out = Tmux("display -p " + ShellQuote(format)).output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  bool Dead() { return Show("#{pane_dead}") == "1"; }
  // The cursor is shown at (x, y), counted from 0: a field waits for keys.
  // Keys sent before that could be thrown away as typed ahead.
  bool WaitForCursor(int x, int y) {
    std::string want = "1 " + std::to_string(x) + " " + std::to_string(y);
    return WaitFor(
        [&] { return Show("#{cursor_flag} #{cursor_x} #{cursor_y}") == want; });
  }
  // Sends a key until the program ends: a wait for "any key" throws away
  // what came before it, and nothing on the screen tells when it begins.
  bool PressUntilDead(const std::string& key) {
    for (int i = 0; i < 40; ++i) {
      Keys(key);
      auto until =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      while (std::chrono::steady_clock::now() < until) {
        if (Dead()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return Dead();
  }

  // Waits until the condition holds; false when it never did.
  bool WaitFor(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
  }
  bool WaitForText(const std::string& text) {
    return WaitFor([&] { return Screen().find(text) != std::string::npos; });
  }

 private:
  std::string socket_;
};

// The PC attributes (background x 16 + foreground) of every cell as tmux
// shows them, read from the SGR sequences of `capture-pane -e -N`, which
// carry their colours from one row to the next.
inline std::vector<std::vector<int>> Attributes(const std::string& coloured) {
  std::vector<std::vector<int>> rows(1);
  int fg = 7, bg = 0;
  bool bold = false;
  for (std::size_t i = 0; i < coloured.size();) {
    unsigned char c = static_cast<unsigned char>(coloured[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
      continue;
    }
    if (c == 0x1b && i + 1 < coloured.size() && coloured[i + 1] == '[') {
      std::size_t end = coloured.find_first_of("ABCDEFGHJKSTfmhlnqr", i);
      if (end == std::string::npos) break;
      if (coloured[end] == 'm') {
        std::vector<int> codes;
        std::string params = coloured.substr(i + 2, end - i - 2);
        std::size_t at = 0;
        do {
          std::size_t semi = params.find(';', at);
          std::string part = params.substr(at, semi - at);
          codes.push_back(part.empty() ? 0 : std::stoi(part));
          at = semi == std::string::npos ? params.size() + 1 : semi + 1;
        } while (at <= params.size());
        for (std::size_t k = 0; k < codes.size(); ++k) {
          int n = codes[k];
          // ANSI colour order: black, red, green, yellow, blue, magenta,
          // cyan, white; the PC's has blue first and red fourth.
          static constexpr int kPc[] = {0, 4, 2, 6, 1, 5, 3, 7};
          if (n == 0) {
            fg = 7, bg = 0, bold = false;
          } else if (n == 1) {
            bold = true;
          } else if (n == 22) {
            bold = false;
          } else if (n >= 30 && n <= 37) {
            fg = kPc[n - 30];
          } else if (n == 39) {
            fg = 7;
          } else if (n >= 40 && n <= 47) {
            bg = kPc[n - 40];
          } else if (n == 49) {
            bg = 0;
          } else if (n >= 90 && n <= 97) {
            fg = kPc[n - 90] + 8;
          } else if (n >= 100 && n <= 107) {
            bg = kPc[n - 100] + 8;
          } else if ((n == 38 || n == 48) && k + 2 < codes.size() &&
                     codes[k + 1] == 5) {
            (n == 38 ? fg : bg) = codes[k + 2];
            k += 2;
          }
        }
      }
      i = end + 1;
      continue;
    }
    int shown_fg = bold && fg < 8 ? fg + 8 : fg;
    rows.back().push_back((bg & 7) * 16 + (shown_fg & 15));
    // One cell per UTF-8 character.
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  }
  return rows;
}

}  // namespace velkorin::e2e
