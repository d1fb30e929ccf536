/*
 * Runs command lines in the embedded interpreter or in the host program that COMSPEC names, and
 * shows their output on the text console. Both public run methods end in Run, which checks the
 * length, chooses the interpreter, and tidies the screen before it returns the exit code. Output
 * from either way passes through one ConsoleOutput, which splits it into control characters and
 * runs of text. The PKZIP and ARJ programs registered here share their stage objects with the
 * callers of zip_stage and arj_stage.
 */
#include "common/command_line.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/archivers/arj_command.h"
#include "platform/archivers/pkzip_command.h"
#include "platform/base/text.h"
#include "platform/dos/shell/interpreter.h"
#include "platform/failure/failure.h"
#include "platform/host/interruption.h"

namespace velkorin {
namespace {

// Program output on the screen, as the PC's teletype output shows it: CR to
// column 1, LF a line end (scrolling the window), BS one column back, BEL
// the bell, TAB to the next multiple of eight; every other byte a code page
// 437 character.
class ConsoleOutput : public dos::Output {
 public:
  explicit ConsoleOutput(TextConsole& console) : console_(console) {}

  // Text between control characters is gathered into one run and written before the control acts,
  // since the control moves the cursor from where that text ends. No state is kept between calls,
  // so output may arrive cut at any byte.
  void Write(std::string_view bytes) override {
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (!IsControl(bytes[i])) continue;
      WriteRun(bytes.substr(run_start, i - run_start));
      Control(bytes[i]);
      run_start = i + 1;
    }
    WriteRun(bytes.substr(run_start));
  }

 private:
  static bool IsControl(char c) {
    return c == '\n' || c == '\r' || c == '\b' || c == '\a' || c == '\t';
  }

  void Control(char c) {
    // A cursor past the row's end counts as column 81, so a backspace there goes to column 80.
    int column = std::min(console_.column(), 81);
    switch (c) {
      case '\n':
        console_.LineEnd();
        break;
      case '\r':
        console_.PlaceCursor(console_.row(), 1);
        break;
      case '\b':
        if (column > 1) console_.PlaceCursor(console_.row(), column - 1);
        break;
      case '\a':
        console_.Beep();
        break;
      case '\t':
        // Column 5 gives 8 - 4 = 4 blanks and ends at column 9; column 80 gives a single blank.
        WriteRun(std::string(8 - (std::min(column, 80) - 1) % 8, ' '));
        break;
    }
  }

  // Writes in pieces that fit the row, so the console never breaks the
  // line early; a piece at the row's end goes on at the next row.
  void WriteRun(std::string_view text) {
    while (!text.empty()) {
      // At column 78 the room is 3. Past column 80 it would be 0 or less, and the minimum of 1
      // keeps the loop from standing still.
      int room = std::max(1, 81 - console_.column());
      std::size_t piece = std::min<std::size_t>(room, text.size());
      console_.WriteText(text.substr(0, piece), false);
      text.remove_prefix(piece);
    }
  }

  TextConsole& console_;
};

// COMSPEC naming COMMAND.COM (with or without a directory) means the
// embedded interpreter.
bool NamesEmbeddedInterpreter(std::string_view comspec) {
  // The colon counts as a separator too, so C:COMMAND.COM is recognised as well as
  // C:\DOS\COMMAND.COM.
  std::size_t slash = comspec.find_last_of("\\/:");
  std::string base(slash == std::string_view::npos ? comspec
                                                   : comspec.substr(slash + 1));
  return dos::EqualsIgnoringCase(base, "COMMAND.COM");
}

// Shows the cursor for the length of a scope; the destructor hides it again even when the command
// ends in an exception.
class CursorShown {
 public:
  explicit CursorShown(TextConsole& console) : console_(console) {
    console_.ShowCursor(true);
  }
  CursorShown(const CursorShown&) = delete;
  CursorShown& operator=(const CursorShown&) = delete;
  ~CursorShown() { console_.ShowCursor(false); }

 private:
  TextConsole& console_;
};

}  // namespace

// Members are initialised in the order they are declared, and two of them depend on it: comspec
// has to be copied before the environment is moved into interpreter, and screen has to exist
// before interpreter is given it.
struct CommandLineRunner::Impl {
  Impl(dos::FileSystem& fs, dos::HostFiles& host, dos::Processes& processes,
       TextConsole& console, dos::HostEnvironment environment)
      : processes(processes),
        console(console),
        screen(console),
        comspec(environment.comspec),
        interpreter(fs, host, processes, screen, std::move(environment)) {}
  dos::Processes& processes;
  TextConsole& console;
  ConsoleOutput screen;
  std::string comspec;
  bool told_comspec_passed_over = false;
  dos::Interpreter interpreter;
  archivers::ZipStage zip_stage;
  archivers::ArjStage arj_stage;
};

CommandLineRunner::CommandLineRunner(dos::FileSystem& fs, dos::HostFiles& host,
                                     dos::Processes& processes,
                                     TextConsole& console,
                                     dos::HostEnvironment environment)
    : impl_(std::make_unique<Impl>(fs, host, processes, console,
                                   std::move(environment))) {
  // The registered programs keep plain pointers to the stages. These stay good because Impl is
  // allocated once and lives as long as the runner.
  impl_->interpreter.RegisterProgram(
      "PKZIP", [stage = &impl_->zip_stage](dos::ProgramContext& context) {
        return archivers::RunPkzip(context, stage);
      });
  impl_->interpreter.RegisterProgram(
      "ARJ", [stage = &impl_->arj_stage](dos::ProgramContext& context) {
        return archivers::RunArj(context, stage);
      });
}

CommandLineRunner::~CommandLineRunner() = default;

archivers::ZipStage& CommandLineRunner::zip_stage() { return impl_->zip_stage; }

bool CommandLineRunner::FindsProgram(std::string_view name) {
  return impl_->interpreter.FindsProgram(name);
}

archivers::ArjStage& CommandLineRunner::arj_stage() { return impl_->arj_stage; }

int CommandLineRunner::RunCommandLine(std::string_view text) {
  return Run(text, false);
}

int CommandLineRunner::RunPasswordCommandLine(std::string_view text) {
  return Run(text, true);
}

int CommandLineRunner::Run(std::string_view text, bool embedded_only) {
  // Checked before the cursor or any program is touched, so a refused line leaves the screen as it
  // was. Exactly 124 characters still pass.
  if (text.size() > kMaxCommandLine) {
    throw Failure(ErrIllegalFunctionCall, {},
                  "a command line longer than 124 characters");
  }
  TextConsole& console = impl_->console;
  int exit_code = 0;
  {
    CursorShown cursor(console);
    const std::string& comspec = impl_->comspec;
    const bool host_interpreter =
        !comspec.empty() && !NamesEmbeddedInterpreter(comspec);
    // The notice is due only when COMSPEC would otherwise have been used; the flag is set first
    // and lasts for the runner's life.
    if (host_interpreter && embedded_only && !impl_->told_comspec_passed_over) {
      impl_->told_comspec_passed_over = true;
      std::fprintf(stderr,
                   "velkorin: the archiver lines carry the password, so they "
                   "run in the built-in interpreter, not in COMSPEC=%s\n",
                   comspec.c_str());
    }
    if (host_interpreter && !embedded_only) {
      dos::ProcessRequest request;
      request.program = comspec;
      // The whole line travels as one argument after /C, so its blanks and quotes are left for the
      // host program to interpret.
      request.arguments = {"/C", std::string(text)};
      request.standard_output = &impl_->screen;
      request.standard_error = &impl_->screen;
      exit_code = impl_->processes.Run(request);
    } else {
      exit_code = impl_->interpreter.Run(text);
    }
  }
  // Output can leave the cursor below the window's last row; a line end brings it back before the
  // caller writes again. This waits until the cursor is hidden.
  if (console.row() > console.window_bottom()) console.LineEnd();
  // An interruption that a program turned into its exit code still ends
  // the run.
  dos::ThrowIfInterrupted();
  return exit_code;
}

}  // namespace velkorin
