/*
 * Runs the full-screen form that edits the configuration: a welcome page, nine fields walked in a
 * ring, then a save or an abandon. RunConfigurationEditor calls RunForm, which loads the
 * configuration into a FormState, draws it and hands it to the field loop; edits stay in that
 * state until Save writes them. The password is held there in plain form, unscrambled after
 * loading and scrambled again just before saving. Failures thrown on the way end up in
 * RunConfigurationEditor, which reports them and turns them into the exit status.
 */
#include "config/configuration_form.h"

#include <array>
#include <exception>
#include <new>
#include <string_view>

#include "common/configuration.h"
#include "common/exit_status.h"
#include "common/failure_line.h"
#include "common/program_title.h"
#include "common/scramble.h"
#include "config/line_editor.h"
#include "platform/base/text.h"
#include "platform/failure/failure.h"
#include "platform/pc/colors.h"
#include "platform/pc/screen.h"

namespace velkorin {
namespace {

using pc::kBlack;
using pc::kBlue;
using pc::kLightCyan;
using pc::kLightGrey;
using pc::kLightRed;
using pc::kWhite;
using pc::kYellow;

// The same colours DrawField gives the bar, so a field looks alike while edited and at rest.
constexpr int kFieldAttribute = kBlue * 16 + kLightCyan;  // 27
constexpr int kFormTop = 2;
constexpr int kFormBottom = 20;
constexpr int kMessageRow = 23;

// The cursor while no field is edited: hidden, with last scan line 7.
constexpr pc::CursorShape kHiddenCursor{0x20 | 6, 7};

constexpr std::string_view kTitle = " Velkorin Config v " VELKORIN_VERSION;
constexpr std::string_view kWelcome[] = {
    "Welcome to the Velkorin Configuration utillity, currently this is for "
    "version",
    VELKORIN_VERSION " of Velkorin.  Any previous versions are incompatible.",
    "",
    "Press any key to continue...",
};
constexpr std::string_view kMoveHelp =
    "    Press TAB and SHIFT-TAB to move around, Enter to accept, and ESC to "
    "exit";
constexpr std::string_view kOffHelp =
    "To turn off an option just type OFF or leave it blank, see the docs for "
    "details.";

struct FormField {
  std::string_view label;
  int label_row;
  int bar_row;
  int bar_column;
  int width;
  std::string Configuration::*value;  // null: the password being edited
};

// Must stay the index of the kFields entry whose value is null: masking and the upper-case rule go
// by this index, ValueOf by the null pointer.
constexpr std::size_t kPasswordField = 8;
const std::array<FormField, 9> kFields = {{
    {"Path to your .RA Files:", 3, 4, 1, 70, &Configuration::RaPath},
    {"Path to your FileDatabase:", 5, 6, 1, 70, &Configuration::FileBasePath},
    {"Path to your Hudson Message Base:", 7, 8, 1, 70,
     &Configuration::MessageBasePath},
    {"Path to your User Database:", 9, 10, 1, 70, &Configuration::UserBasePath},
    {"Path to backup files to:", 11, 12, 1, 70, &Configuration::BackupPath},
    {"Full path & filename of your logfile to use:", 13, 14, 1, 70,
     &Configuration::LogFilePath},
    {"Archive format to use (ZIP/ARJ):", 15, 15, 34, 3,
     &Configuration::ArchiveFormat},
    {"Full path & command of your virus scanner:", 16, 17, 1, 70,
     &Configuration::ScannerCommand},
    {"Backup packet password:", 18, 19, 1, 70, nullptr},
}};

struct FormState {
  Configuration config;
  std::string password;  // plain, scrambled into line 9 only when saved

  // Hands out a reference into the state, so what the field loop assigns is what Save later
  // writes.
  std::string& ValueOf(const FormField& field) {
    return field.value ? config.*field.value : password;
  }
};

void HideCursor(TextConsole& console) {
  console.SetCursorShape(kHiddenCursor);
  console.ShowCursor(false);
}

// One asterisk per character up to and including the last non-blank one.
std::string Masked(std::string_view text) {
  // "ab c" followed by two blanks gives 3 + 1 = 4 asterisks; an empty or all-blank text gives
  // none.
  std::size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? 0 : end + 1, '*');
}

void DrawField(TextConsole& console, FormState& state, std::size_t index) {
  const FormField& field = kFields[index];
  console.SetColors(kWhite, kBlack);
  console.MoveCursor(field.label_row, 1);
  console.WriteText(field.label, true);
  console.SetColors(kLightCyan, kBlue);
  console.MoveCursor(field.bar_row, field.bar_column);
  // The whole bar is blanked first, so that a shorter new value leaves nothing of the old one
  // behind it.
  console.WriteText(std::string(static_cast<std::size_t>(field.width), ' '),
                    true);
  console.MoveCursor(field.bar_row, field.bar_column);
  const std::string& value = state.ValueOf(field);
  console.WriteText(index == kPasswordField ? Masked(value) : value, true);
}

void ShowWelcome(TextConsole& console) {
  console.SetScreenSize();
  console.ClearScreen();
  HideCursor(console);
  console.MoveCursor(1, 1);
  console.SetColors(kWhite, kBlue);
  std::string title(kTitle);
  // Padding to 80 columns carries the blue across the whole row. The text then ends at column 81,
  // so its line end moves to row 2 without leaving an empty row.
  title.resize(pc::kColumns, ' ');
  console.WriteText(title, true);
  console.SetColors(kWhite, kBlack);
  for (std::string_view line : kWelcome) console.WriteText(line, true);
  console.ReadKey();  // any key, also when input has ended
}

void DrawForm(TextConsole& console, FormState& state) {
  console.SetColors(kYellow, kBlack);
  console.WriteText(kMoveHelp, true);
  for (std::size_t i = 0; i < kFields.size(); ++i) DrawField(console, state, i);
  console.SetColors(kYellow, kBlack);
  // The last field's bar is on row 19, so this lands on row 20, the window's bottom row, and its
  // 80 characters fill it exactly. With a line end the window would scroll and the fields would no
  // longer match their rows in kFields.
  console.WriteText(kOffHelp, false);
}

void Save(TextConsole& console, dos::FileSystem& fs, FormState& state) {
  // The form's window ends at row 20, so without widening it MoveCursor would refuse row 23.
  console.SetWindow(1, pc::kRows);
  console.MoveCursor(kMessageRow, 1);
  console.SetColors(kWhite, kBlack);
  console.WriteText("Saving Information...", false);
  // KeyLine is not a field of the form, so the shift is the one the password was unscrambled with.
  // This must come before SaveConfiguration, which is given only the config, not the plain
  // password.
  state.config.PacketPassword = ScramblePassword(
      state.password, EditorScrambleShift(state.config.KeyLine));
  SaveConfiguration(fs, state.config);
  console.WriteText("Done!", true);
}

void Abandon(TextConsole& console) {
  console.SetColors(kLightRed, kBlack);
  console.SetWindow(1, pc::kRows);
  console.MoveCursor(kMessageRow, 1);
  console.WriteText("Aborting - Configuration NOT saved...", true);
  console.SetColors(kLightGrey, kBlack);
}

enum class Ending { kSave, kAbandon };

Ending RunFieldLoop(TextConsole& console, FormState& state) {
  std::size_t index = 0;
  for (;;) {
    const FormField& field = kFields[index];
    HideCursor(console);
    std::string& value = state.ValueOf(field);
    EditResult result =
        EditField(console, field.bar_row, field.bar_column, field.width,
                  kFieldAttribute, value, "", index == kPasswordField);
    HideCursor(console);
    // Stored whichever key ended the edit, Esc included; an abandoned form is harmless to the file
    // because its state is dropped unsaved. An emptied field, the password too, becomes kOffValue.
    value = result.text.empty() ? std::string(kOffValue) : result.text;
    // The password keeps its case, the other values are stored in capitals.
    if (index != kPasswordField) dos::MakeUpperCase(value);
    DrawField(console, state, index);
    // Tested before the exit code, so that a form whose input has ended is neither saved nor
    // edited further.
    if (result.input_ended) return Ending::kAbandon;
    switch (result.ExitCode) {
      case kExitEsc:
        return Ending::kAbandon;
      case kExitEnter:
        return Ending::kSave;
      case kExitShiftTab:
        // From field 0 this goes to 8, since index is unsigned and must not drop below zero;
        // forward, (8 + 1) % 9 leads back to 0.
        index = index == 0 ? kFields.size() - 1 : index - 1;
        break;
      default:
        index = (index + 1) % kFields.size();
        break;
    }
  }
}

// Whether it saved.
bool RunForm(TextConsole& console, dos::FileSystem& fs,
             const std::optional<Failure>& setup_failure) {
  ShowWelcome(console);
  FormState state;
  // Thrown only after the welcome page, in place of loading, so it takes the same way out as a
  // failed load.
  if (setup_failure) throw *setup_failure;
  state.config = LoadConfiguration(fs);
  console.SetColors(kWhite, kBlack);
  // Starting at row 2 keeps the title on row 1 out of the clearing. The colours are set beforehand
  // because ClearWindow fills with the current ones.
  console.SetWindow(kFormTop, kFormBottom);
  console.ClearWindow();
  state.password = UnscramblePassword(
      state.config.PacketPassword, EditorScrambleShift(state.config.KeyLine));
  DrawForm(console, state);
  if (RunFieldLoop(console, state) == Ending::kAbandon) {
    Abandon(console);
    return false;
  }
  Save(console, fs, state);
  return true;
}

void ShowFailure(TextConsole& console, const Failure& failure,
                 bool interactive) {
  // A failed save leaves the cursor at column 22, after "Saving Information...", so the message
  // moves to a row of its own.
  if (console.column() != 1) console.LineEnd();
  console.WriteText(FailureMessage(failure.number()), true);
  if (!interactive) return;
  console.LineEnd();
  console.WriteText("Hit any key to return to system", false);
  // Keys typed ahead would otherwise dismiss the message before it could be read.
  console.DiscardWaitingKeys();
  console.ReadKey();  // any key, also when input has ended
}

}  // namespace

std::string FailureMessage(int number) { return ErrorName(number); }

std::string SmallTerminalNotice(int rows, int columns) {
  // Columns come first in the text, unlike the parameters: 24 rows and 80 columns read "80x24".
  return "velkconf: the terminal is " + std::to_string(columns) + "x" +
         std::to_string(rows) +
         "; the form needs 80x25: make it larger, or Esc to leave";
}

// Returns the failure's number, or kExitSuccess both after a save and after an abandon; only
// *saved tells these two apart. When the form fails, *saved is left as the caller set it.
int RunConfigurationEditor(TextConsole& console, dos::FileSystem& fs,
                           bool interactive,
                           const std::optional<Failure>& setup_failure,
                           std::string* notices, bool* saved) {
  std::optional<Failure> stopped;
  try {
    const bool did_save = RunForm(console, fs, setup_failure);
    if (saved != nullptr) *saved = did_save;
  } catch (const Failure& failure) {
    stopped = failure;
  } catch (const std::bad_alloc&) {
    stopped = Failure(ErrOutOfMemory);
  } catch (const std::exception&) {
    stopped = Failure(ErrDeviceIoError);
  }
  if (stopped) {
    // With a notices string the line is appended for the caller to deal with; without one it is
    // written here. Either way this comes before ShowFailure, which may wait for a key.
    if (notices != nullptr) {
      *notices += FailureLine("velkconf", *stopped, fs) + "\n";
    } else {
      WriteFailureLine("velkconf", *stopped, fs);
    }
    ShowFailure(console, *stopped, interactive);
  }
  HideCursor(console);
  return stopped ? stopped->number() : kExitSuccess;
}

}  // namespace velkorin
