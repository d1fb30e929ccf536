#include "platform/terminal/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/failure/failure.h"
#include "platform/host/host_files.h"
#include "platform/host/host_path.h"
#include "platform/host/host_system.h"
#include "platform/terminal/display.h"
#include "platform/terminal/key_decoder.h"

namespace velkorin::terminal {
namespace {

constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
constexpr int kCaughtSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kInterruptExitCode = 130;

// What a signal handler needs to put the terminal back; plain data, set up
// before the handlers are armed.
struct Restore {
  volatile sig_atomic_t armed = 0;
  int input_fd = -1;
  int output_fd = -1;
  bool mode_saved = false;
  termios mode{};
  bool display_on = false;
  char sequence[64] = {};
  std::size_t sequence_length = 0;
};
Restore g_restore;
volatile sig_atomic_t g_resized = 0;
// A byte is written to [1] on each resize, so that a wait on the keyboard's
// poll wakes up for it however the signal falls against the poll; -1: none.
int g_resize_pipe[2] = {-1, -1};

// Async-signal-safe: only write and tcsetattr.
void RestoreTerminal() {
  if (!g_restore.armed) return;
  g_restore.armed = 0;
  if (g_restore.display_on) {
    ssize_t ignored = write(g_restore.output_fd, g_restore.sequence,
                            g_restore.sequence_length);
    (void)ignored;
  }
  if (g_restore.mode_saved) {
    tcsetattr(g_restore.input_fd, TCSANOW, &g_restore.mode);
  }
}

void OnFatalSignal(int signal_number) {
  RestoreTerminal();
  // The handler was reset on entry (SA_RESETHAND) and the signal is not held
  // back (SA_NODEFER): raising it again ends the program as it would have.
  raise(signal_number);
  _exit(128 + signal_number);
}

void OnResize(int) {
  g_resized = 1;
  if (g_resize_pipe[1] < 0) return;
  const int saved_errno = errno;
  // A full pipe already holds a wake-up.
  ssize_t ignored = write(g_resize_pipe[1], "r", 1);
  (void)ignored;
  errno = saved_errno;
}

void OpenResizePipe() {
  if (pipe2(g_resize_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_resize_pipe[0] = g_resize_pipe[1] = -1;  // resizes wake a wait as EINTR
  }
}

void CloseResizePipe() {
  for (int& fd : g_resize_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

bool Fits(const TerminalSize& size) {
  return size.rows >= pc::kRows && size.columns >= pc::kColumns;
}

void RestoreAtExit() { RestoreTerminal(); }

KeyDecoder::Time Now() {
  return std::chrono::duration_cast<KeyDecoder::Time>(
      std::chrono::steady_clock::now().time_since_epoch());
}

std::optional<TerminalSize> QuerySize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 ||
      size.ws_col == 0) {
    return std::nullopt;
  }
  return TerminalSize{size.ws_row, size.ws_col};
}

// Writes everything, or tells that the other end is gone.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd waiting{fd, POLLOUT, 0};
        if (poll(&waiting, 1, 1000) > 0) continue;
      }
      return false;  // EPIPE, EIO and the like: nobody reads any more
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Keys from a file descriptor through the decoder.
class InputKeyboard : public pc::Keyboard {
 public:
  // What ended a wait.
  enum class Wake { kKey, kResize, kEnded };

  InputKeyboard(int fd, int resize_fd, bool terminal,
                const TypedCharacters& characters,
                std::function<void()> before_wait,
                std::function<void()> on_interrupt)
      : fd_(fd),
        resize_fd_(resize_fd),
        terminal_(terminal),
        before_wait_(std::move(before_wait)),
        on_interrupt_(std::move(on_interrupt)),
        decoder_(characters) {}

  bool KeyWaiting() override {
    if (keys_.empty() && !ended_) Pump(0);
    return !keys_.empty();
  }

  std::optional<pc::Key> ReadKey() override {
    while (keys_.empty()) {
      if (ended_) return std::nullopt;
      before_wait_();  // a resize: drawn again here
      Pump(Timeout());
    }
    pc::Key key = keys_.front();
    keys_.pop_front();
    return key;
  }

  // Waits for a key, which stays to be read, or for the terminal's size to
  // change.
  Wake WaitForKeyOrResize() {
    while (keys_.empty()) {
      if (ended_) return Wake::kEnded;
      if (Pump(Timeout())) return Wake::kResize;
    }
    return Wake::kKey;
  }

  void DiscardWaitingKeys() override {
    if (!terminal_) return;  // keys from a file are meant, not typed ahead
    tcflush(fd_, TCIFLUSH);
    decoder_.Clear();
    keys_.clear();
  }

 private:
  // Milliseconds until the decoder must decide on what it holds; -1: none.
  int Timeout() const {
    std::optional<KeyDecoder::Time> deadline = decoder_.Deadline();
    if (!deadline) return -1;
    return static_cast<int>(
        std::max<long long>(0, (*deadline - Now()).count()));
  }

  // Reads what input there is within the time; true when a resize woke it.
  bool Pump(int timeout_ms) {
    pollfd waiting[2] = {{fd_, POLLIN, 0}, {resize_fd_, POLLIN, 0}};
    int ready = poll(waiting, resize_fd_ >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0) return errno == EINTR;  // a resize, without the pipe
    if (resize_fd_ >= 0 && (waiting[1].revents & POLLIN) != 0) {
      char drained[64];
      while (read(resize_fd_, drained, sizeof drained) > 0) {
      }
      if ((waiting[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        return true;
      }
    }
    if (ready == 0) {
      decoder_.Tick(Now());
    } else {
      char buffer[512];
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)),
                      Now());
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        ended_ = true;
        decoder_.End();
      }
    }
    while (std::optional<pc::Key> key = decoder_.TakeKey()) {
      // Ctrl-C typed at the terminal stops the program.
      if (terminal_ && *key == pc::Key{3, 46}) on_interrupt_();
      keys_.push_back(*key);
    }
    return false;
  }

  int fd_;
  int resize_fd_;
  bool terminal_;
  std::function<void()> before_wait_;
  std::function<void()> on_interrupt_;
  KeyDecoder decoder_;
  std::deque<pc::Key> keys_;
  bool ended_ = false;
};

// The screen as it was left, for whoever set VELKORIN_SCREEN; a file that
// cannot be written is told on standard error and ends nothing.
void WriteScreenImage(const std::vector<std::uint8_t>& image,
                      const std::string& path) {
  try {
    dos::PosixHostFiles host;
    std::unique_ptr<dos::File> file = host.Open(path, dos::OpenMode::kCreate);
    file->Write(std::string_view(reinterpret_cast<const char*>(image.data()),
                                 image.size()));
    file->Close();
  } catch (const Failure&) {
    std::fprintf(stderr, "Cannot write the screen image to %s\n", path.c_str());
  }
}

}  // namespace

SessionOptions SessionOptions::FromEnvironment() {
  SessionOptions options;
  if (const char* file = std::getenv("VELKORIN_SCREEN")) {
    options.screen_file = file;
    // A relative name means the start directory, wherever the program has
    // gone since (the clean-up works in the backup directory).
    if (!options.screen_file.empty() && options.screen_file[0] != '/') {
      try {
        options.screen_file = dos::JoinHostPath(
            dos::PosixHostFiles().WorkingDirectory(), options.screen_file);
      } catch (const Failure&) {
        // No start directory to be had: the name stays as it is.
      }
    }
  }
  const char* cp437 = std::getenv("VELKORIN_CP437");
  if (cp437 != nullptr && *cp437 != '\0' && std::strcmp(cp437, "0") != 0) {
    options.charset = Charset::Cp437();
    return options;
  }
  // The locale's codeset is taken as curses programs take it; the rest of
  // the program keeps the "C" locale, so that no letter outside ASCII is
  // upper-cased or classified by the user's language.
  std::string previous = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    options.charset = Charset::OfCurrentLocale();
  } else {
    options.charset = Charset::Ascii();  // a locale the system does not have
  }
  std::setlocale(LC_CTYPE, previous.c_str());
  return options;
}

std::string ScreenText(const pc::Screen& screen, const Charset& charset) {
  std::string text;
  for (int row = 0; row < pc::kRows; ++row) {
    std::vector<std::uint8_t> bytes = screen.RowCharacters(row);
    std::string line = charset.Text(std::string_view(
        reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    text += '\n';
  }
  return text;
}

std::string ColouredScreenText(const pc::Screen& screen, const Charset& charset,
                               int columns) {
  std::vector<std::string> lines;
  for (int row = 0; row < pc::kRows; ++row) {
    // Blanks on black at the end of a row are left out; a coloured blank,
    // as in the title bar, is part of the picture.
    int end = std::clamp(columns, 0, pc::kColumns);
    while (end > 0) {
      const pc::Cell& cell = screen.At(row, end - 1);
      if (cell.character != ' ' || (cell.attribute & 0x70) != 0) break;
      --end;
    }
    std::string line;
    std::optional<std::uint8_t> attribute;
    for (int column = 0; column < end; ++column) {
      const pc::Cell& cell = screen.At(row, column);
      if (attribute != cell.attribute) {
        line += SgrForAttribute(cell.attribute);
        attribute = cell.attribute;
      }
      line += charset.Text(std::string(1, static_cast<char>(cell.character)));
    }
    if (attribute) line += "\x1b[0m";  // no colour runs on past the row
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text + SgrForAttribute(kPromptAttribute);
}

struct Session::Impl {
  Impl(pc::Screen& screen, SessionOptions options);
  void Finish(bool print);
  void PrintFinalScreen();
  bool WaitForWholeScreen(
      const std::function<std::string(int rows, int columns)>& notice);
  void ArmSignals();
  void DisarmSignals();

  pc::Screen& screen;
  SessionOptions options;
  bool input_terminal = false;
  bool output_terminal = false;
  termios saved_mode{};
  std::unique_ptr<Display> display;
  std::unique_ptr<InputKeyboard> keyboard;
  struct sigaction previous[std::size(kCaughtSignals)] = {};
  struct sigaction previous_resize = {};
  bool finished = false;
};

Session::Impl::Impl(pc::Screen& screen_in, SessionOptions options_in)
    : screen(screen_in), options(std::move(options_in)) {
  static const bool at_exit_registered = [] {
    std::atexit(RestoreAtExit);
    return true;
  }();
  (void)at_exit_registered;
  // A reader that went away shows as a write error, not as a signal.
  signal(SIGPIPE, SIG_IGN);

  input_terminal = dos::IsTerminal(options.input_fd);
  output_terminal = dos::IsTerminal(options.output_fd);

  g_restore = Restore{};
  g_restore.input_fd = options.input_fd;
  g_restore.output_fd = options.output_fd;
  if (input_terminal && tcgetattr(options.input_fd, &saved_mode) == 0) {
    g_restore.mode_saved = true;
    g_restore.mode = saved_mode;
  }
  if (output_terminal) {
    std::string sequence = std::string(kDisplayRestore);
    sequence += kLeaveAlternateScreen;
    std::memcpy(g_restore.sequence, sequence.data(), sequence.size());
    g_restore.sequence_length = sequence.size();
    g_restore.display_on = true;
    OpenResizePipe();
  }
  ArmSignals();

  if (g_restore.mode_saved) {
    termios raw = saved_mode;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP |
                                          INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // Ctrl-C keeps sending SIGINT, so it stops the program at any moment;
    // Ctrl-Z is only a character.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(options.input_fd, TCSAFLUSH, &raw);
  }

  if (output_terminal) {
    int fd = options.output_fd;
    display = std::make_unique<Display>(
        screen, [fd](std::string_view bytes) { return WriteAll(fd, bytes); },
        QuerySize(fd).value_or(TerminalSize{}), options.charset);
    display->set_size_check([fd]() -> std::optional<TerminalSize> {
      if (!g_resized) return std::nullopt;
      g_resized = 0;
      return QuerySize(fd);
    });
    WriteAll(fd, kEnterAlternateScreen);
    screen.SetObserver(display.get());
    display->Start();
  }

  Display* shown = display.get();
  keyboard = std::make_unique<InputKeyboard>(
      options.input_fd, g_resize_pipe[0], input_terminal,
      options.charset.typed(),
      [shown] {
        if (shown) shown->Flush();
      },
      [this] {
        if (options.on_interrupt_key) return options.on_interrupt_key();
        Finish(false);
        std::exit(kInterruptExitCode);
      });
}

void Session::Impl::ArmSignals() {
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (std::size_t i = 0; i < std::size(kCaughtSignals); ++i) {
    sigaction(kCaughtSignals[i], &action, &previous[i]);
  }
  struct sigaction resize {};
  resize.sa_handler = OnResize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = 0;  // no SA_RESTART: a wait for a key wakes up to redraw
  sigaction(SIGWINCH, &resize, &previous_resize);
  g_restore.armed = 1;
}

void Session::Impl::DisarmSignals() {
  for (std::size_t i = 0; i < std::size(kCaughtSignals); ++i) {
    sigaction(kCaughtSignals[i], &previous[i], nullptr);
  }
  sigaction(SIGWINCH, &previous_resize, nullptr);
}

void Session::Impl::Finish(bool print) {
  if (finished) return;
  finished = true;
  if (display) {
    display->Flush();
    screen.SetObserver(nullptr);
  }
  RestoreTerminal();
  DisarmSignals();
  CloseResizePipe();
  if (!print) return;
  PrintFinalScreen();
  if (!options.screen_file.empty()) {
    WriteScreenImage(screen.Image(), options.screen_file);
  }
}

// The alternate screen is gone with the program; on a terminal what it
// showed last stays, colours and all, as the PC's screen kept it, cut to
// the terminal's width. Plain text for anything else.
void Session::Impl::PrintFinalScreen() {
  if (!output_terminal) {
    WriteAll(options.output_fd, ScreenText(screen, options.charset));
    return;
  }
  const TerminalSize size =
      QuerySize(options.output_fd).value_or(TerminalSize{});
  WriteAll(options.output_fd,
           ColouredScreenText(screen, options.charset, size.columns));
  const bool cut =
      size.columns < pc::kColumns || (display && display->cut().has_value());
  if (cut && options.cut_notice) {
    const TerminalSize shown = size.columns < pc::kColumns || !display
                                   ? size
                                   : display->cut().value_or(size);
    std::fputs(options.cut_notice(shown.rows, shown.columns).c_str(), stderr);
    std::fflush(stderr);
  }
}

bool Session::Impl::WaitForWholeScreen(
    const std::function<std::string(int rows, int columns)>& notice) {
  // Keys from a file are meant for the screens: none is taken here.
  if (!display || !input_terminal) return true;
  const int fd = options.output_fd;
  bool noticed = false;
  for (;;) {
    const TerminalSize size = QuerySize(fd).value_or(TerminalSize{});
    if (Fits(size)) {
      if (noticed) {
        display->Resize(size);
        display->Flush();
      }
      return true;
    }
    // The notice wraps at the terminal's edge; the cursor stays hidden.
    WriteAll(fd, "\x1b[0m\x1b[?7h\x1b[?25l\x1b[2J\x1b[H" +
                     notice(size.rows, size.columns));
    noticed = true;
    switch (keyboard->WaitForKeyOrResize()) {
      case InputKeyboard::Wake::kEnded:
        return false;
      case InputKeyboard::Wake::kKey:
        if (keyboard->ReadKey() == pc::Key{27, pc::kScanEsc}) return false;
        break;
      case InputKeyboard::Wake::kResize:
        break;
    }
  }
}

Session::Session(pc::Screen& screen)
    : Session(screen, SessionOptions::FromEnvironment()) {}

Session::Session(pc::Screen& screen, SessionOptions options)
    : impl_(std::make_unique<Impl>(screen, std::move(options))) {}

Session::~Session() { Finish(); }

pc::Keyboard& Session::keyboard() { return *impl_->keyboard; }

bool Session::drawing() const { return impl_->display != nullptr; }

bool Session::WaitForWholeScreen(
    const std::function<std::string(int rows, int columns)>& notice) {
  return impl_->WaitForWholeScreen(notice);
}

void Session::Finish() { impl_->Finish(true); }

}  // namespace velkorin::terminal
