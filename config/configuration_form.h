// The configuration editor's main line: the welcome screen, the form of nine
// fields over VELKORIN.CFG, and saving or abandoning the changes.
#pragma once

#include <optional>
#include <string>

#include "common/text_console.h"
#include "platform/dos/file_system.h"
#include "platform/failure/failure.h"

namespace velkorin {

// The message the editor shows for a failure's number.
std::string FailureMessage(int number);

// What a terminal of `rows` x `columns`, too small for the form, shows in
// its place.
std::string SmallTerminalNotice(int rows, int columns);

// Runs the editor from its welcome screen to its end. Every failure stops it
// with its message; when `interactive` (keyboard and screen not redirected)
// the stop then waits for a key. A failure met while the program was set up
// (a drive map it cannot use) stops it where the configuration is loaded.
// The failure's line for standard error goes to `notices`, to be written
// once the screen is left; with none, to standard error at once. `saved`,
// when given, is set when VELKORIN.CFG was saved.
// Returns the exit status: 0 when it saved or the user abandoned, else the
// failure's number. Never throws a Failure.
int RunConfigurationEditor(TextConsole& console, dos::FileSystem& fs,
                           bool interactive,
                           const std::optional<Failure>& setup_failure = {},
                           std::string* notices = nullptr,
                           bool* saved = nullptr);

}  // namespace velkorin
