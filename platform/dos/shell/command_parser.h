// Taking a command line apart as COMMAND.COM does: redirections, the
// command's name and its parameters, the IF forms, labels.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/text.h"

namespace velkorin::dos {

// A command line with its redirections taken out.
struct RedirectedLine {
  std::string command;      // the rest of the line, as written
  std::string output_file;  // ">" or ">>" target; empty: not redirected
  bool append = false;      // ">>"
  std::string input_file;   // "<" source; empty: not redirected
  std::string error;        // the message when the line cannot run
};

// Takes out `>`, `>>` and `<` with their names, anywhere on the line but
// inside double quotes; a later redirection of the same stream wins. A
// redirection without a name,
// `>>>` or a pipe gives "Syntax error".
RedirectedLine ParseRedirections(std::string_view line);

// True for "NUL" in any case, also with an extension or a directory before
// it ("nul.txt", "C:\NUL"), as DOS sees its device everywhere.
bool IsNullDevice(std::string_view name);

// The command's name and the text after it. The name ends at a blank, or
// where one of `internal_names` is followed by `\`, `/`, `.`, `;`, `,`,
// `=` or `+` ("CD\RA", "ECHO.", "DIR/B"); `rest` then starts with that
// character.
struct CommandWord {
  std::string name;  // as written
  std::string rest;
};
CommandWord SplitCommandWord(std::string_view text,
                             const std::vector<std::string>& internal_names);

// The parameters, separated by blanks and tabs. Double quotes hold blanks
// and redirection signs in a parameter and are taken out; inside them a
// doubled quote stands for one: -S"a ""b""" is the parameter -Sa "b".
std::vector<std::string> SplitArguments(std::string_view text);

// "D:" alone: a drive change. Returns the upper-case letter.
std::optional<char> DriveChange(std::string_view text);

std::string_view TrimBlanks(std::string_view text);

// The parts of a DOS path: "C:\RA\*.BAK" -> "C:\RA" and "*.BAK";
// "C:\X" -> "C:\" and "X"; "C:X" -> "C:" and "X"; "X" -> "" and "X".
struct PathParts {
  std::string directory;
  std::string name;
};
PathParts SplitPath(std::string_view dos_path);
// Directory and name joined again ("C:\RA" + "X" -> "C:\RA\X").
std::string JoinPath(std::string_view directory, std::string_view name);
// A drive letter at the start or a backslash: a DOS path.
bool LooksLikeDosPath(std::string_view text);

// IF [NOT] ERRORLEVEL n command / IF [NOT] EXIST name command /
// IF [NOT] a==b command.
struct IfCommand {
  enum class Kind { kErrorlevel, kExist, kEquals };
  Kind kind = Kind::kErrorlevel;
  bool negated = false;
  int level = 0;         // kErrorlevel
  std::string operand;   // kExist: the name; kEquals: the left side
  std::string operand2;  // kEquals: the right side
  std::string command;   // run when the condition holds
  std::string error;     // "Syntax error" when the form is not known
};
IfCommand ParseIf(std::string_view rest);

// A batch file label (":NoVirii" -> "NOVIRII"): the first word, at most
// eight characters, in upper case. For GOTO's parameter too (a colon
// before it is allowed).
std::string LabelName(std::string_view text);

}  // namespace velkorin::dos
