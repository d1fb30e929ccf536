/*
 * Takes command text apart without opening files or running commands; the callers act on the
 * strings and small structs it returns. ParseRedirections leaves quotes in the command, and
 * SplitArguments takes them out later; both use QuotedEnd, so they agree on where a quoted run
 * stops. ParseRedirections and ParseIf report a bad line in the `error` field, which has to be
 * looked at before the other fields are used. The path and label helpers serve the single commands
 * and the batch files.
 */
#include "platform/dos/shell/command_parser.h"

#include <algorithm>
#include <cctype>

namespace velkorin::dos {
namespace {

constexpr char kSyntaxError[] = "Syntax error";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t SkipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

// Returns `at` itself when a blank or the end of the text is there, which callers see as an empty
// word.
std::size_t WordEnd(std::string_view text, std::size_t at) {
  while (at < text.size() && !IsBlank(text[at])) ++at;
  return at;
}

// Where a quoted run that opens at `at` (a '"') ends: after its closing
// quote, or at the end of the text. A doubled quote inside stands for one.
std::size_t QuotedEnd(std::string_view text, std::size_t at) {
  ++at;
  while (at < text.size()) {
    if (text[at] == '"') {
      // Both characters of a doubled quote are passed over, so the run stays open: "a""b" is one
      // run of six characters.
      if (at + 1 < text.size() && text[at + 1] == '"') {
        at += 2;
        continue;
      }
      return at + 1;
    }
    ++at;
  }
  return at;
}

// A name also ends at the next sign, so "A>B<C" writes to B and reads from C.
bool EndsRedirectionName(char c) {
  return IsBlank(c) || c == '<' || c == '>' || c == '|';
}

bool IsNameDelimiter(char c) {
  return c == '\\' || c == '/' || c == '.' || c == ';' || c == ',' ||
         c == '=' || c == '+';
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  std::size_t begin = SkipBlanks(text, 0);
  std::size_t end = text.size();
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

RedirectedLine ParseRedirections(std::string_view line) {
  RedirectedLine result;
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == '"') {  // nothing in quotes redirects
      const std::size_t end = QuotedEnd(line, i);
      // The quotes stay in the command, as SplitArguments still needs them to keep blanks inside a
      // parameter.
      result.command.append(line.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '|') {
      result.error = kSyntaxError;
      return result;
    }
    if (c != '>' && c != '<') {
      result.command.push_back(c);
      ++i;
      continue;
    }
    bool append = false;
    ++i;
    // At most two signs are taken here. In ">>>" the third one ends the name before it begins,
    // which gives the syntax error below.
    if (c == '>' && i < line.size() && line[i] == '>') {
      append = true;
      ++i;
    }
    i = SkipBlanks(line, i);
    std::size_t name_start = i;
    while (i < line.size() && !EndsRedirectionName(line[i])) ++i;
    if (i == name_start) {
      result.error = kSyntaxError;
      return result;
    }
    std::string name(line.substr(name_start, i - name_start));
    if (c == '<') {
      result.input_file = std::move(name);
    } else {
      // Name and mode are set together, so in ">>A >B" the later sign also resets the append mode.
      result.output_file = std::move(name);
      result.append = append;
    }
  }
  return result;
}

bool IsNullDevice(std::string_view name) {
  // The colon counts as a separator too, so "C:NUL" is the device as well.
  std::size_t start = name.find_last_of("\\/:");
  std::string_view base =
      start == std::string_view::npos ? name : name.substr(start + 1);
  base = base.substr(0, base.find('.'));
  return EqualsIgnoringCase(base, "NUL");
}

CommandWord SplitCommandWord(std::string_view text,
                             const std::vector<std::string>& internal_names) {
  std::size_t start = SkipBlanks(text, 0);
  std::size_t end = WordEnd(text, start);
  std::string word = UpperCase(text.substr(start, end - start));
  std::size_t best = 0;
  for (const std::string& name : internal_names) {
    // Only a name longer than the best so far can replace it, so the longest match wins whatever
    // the order of the list.
    if (name.size() <= best || word.compare(0, name.size(), name) != 0) {
      continue;
    }
    // The size is compared first, so the character after the name is read only when there is one.
    // "CD\RA" matches CD; "CDX" does not.
    if (word.size() == name.size() || IsNameDelimiter(word[name.size()])) {
      best = name.size();
    }
  }
  // With no internal name found, the whole word up to the blank is the name, so a program's path
  // with its backslashes and dots stays in one piece.
  if (best == 0) best = end - start;
  // Cut from the text, not from the upper-case copy, to keep the case as typed.
  return {std::string(text.substr(start, best)),
          std::string(text.substr(start + best))};
}

std::vector<std::string> SplitArguments(std::string_view text) {
  std::vector<std::string> arguments;
  std::size_t at = SkipBlanks(text, 0);
  while (at < text.size()) {
    std::string argument;
    // Plain characters and quoted runs are joined until a blank outside quotes, so -S"a b" is one
    // parameter, -Sa b.
    while (at < text.size() && !IsBlank(text[at])) {
      if (text[at] != '"') {
        argument.push_back(text[at++]);
        continue;
      }
      const std::size_t end = QuotedEnd(text, at);
      // A run left open by the end of the text has no closing quote to drop. "ab" with both quotes
      // has length 4 and gives 4 - 1 - 1 = 2 characters; without the last quote it has length 3
      // and gives 3 - 1 - 0 = 2. The length test keeps a lone quote from counting as its own end.
      const std::size_t closed = end - at >= 2 && text[end - 1] == '"' ? 1 : 0;
      std::string_view inside = text.substr(at + 1, end - at - 1 - closed);
      for (std::size_t i = 0; i < inside.size(); ++i) {
        argument.push_back(inside[i]);
        if (inside[i] == '"') ++i;  // a doubled quote
      }
      at = end;
    }
    arguments.push_back(std::move(argument));
    at = SkipBlanks(text, at);
  }
  return arguments;
}

std::optional<char> DriveChange(std::string_view text) {
  text = TrimBlanks(text);
  if (text.size() == 2 && text[1] == ':' && IsAsciiLetter(text[0])) {
    return AsciiUpper(text[0]);
  }
  return std::nullopt;
}

PathParts SplitPath(std::string_view dos_path) {
  std::size_t separator = dos_path.find_last_of("\\/");
  bool drive =
      dos_path.size() >= 2 && dos_path[1] == ':' && IsAsciiLetter(dos_path[0]);
  if (separator == std::string_view::npos) {
    // "C:" stays without a backslash, since "C:X" is relative to the current directory of C.
    if (drive) {
      return {std::string(dos_path.substr(0, 2)),
              std::string(dos_path.substr(2))};
    }
    return {"", std::string(dos_path)};
  }
  std::size_t root = drive ? 2 : 0;
  // The separator of a root belongs to the directory: for "C:\X" it is at 2, and "C:\" is kept.
  // For "C:\RA\X" it is at 5 and is dropped, which gives "C:\RA".
  std::size_t directory_end = separator == root ? separator + 1 : separator;
  return {std::string(dos_path.substr(0, directory_end)),
          std::string(dos_path.substr(separator + 1))};
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  // Nothing is put after a colon, as "C:" and "X" joined to "C:\X" would mean the root and not the
  // current directory of C.
  if (!path.empty() && !IsSeparator(path.back()) && path.back() != ':') {
    path.push_back('\\');
  }
  path.append(name);
  return path;
}

bool LooksLikeDosPath(std::string_view text) {
  // A forward slash alone is not enough to make the text a path.
  return (text.size() >= 2 && text[1] == ':' && IsAsciiLetter(text[0])) ||
         text.find('\\') != std::string_view::npos;
}

IfCommand ParseIf(std::string_view rest) {
  IfCommand result;
  auto next_word = [&rest](std::size_t& at) {
    at = SkipBlanks(rest, at);
    std::size_t end = WordEnd(rest, at);
    std::string word(rest.substr(at, end - at));
    at = end;
    return word;
  };
  std::size_t at = 0;
  std::string word = next_word(at);
  if (EqualsIgnoringCase(word, "NOT")) {
    result.negated = true;
    word = next_word(at);
  }
  std::string keyword = UpperCase(word);
  if (keyword == "ERRORLEVEL") {
    result.kind = IfCommand::Kind::kErrorlevel;
    std::string number = next_word(at);
    // Five digits at most keep the number at 99999 or less, so stoi cannot overflow.
    if (number.empty() || number.size() > 5 ||
        !std::all_of(number.begin(), number.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      result.error = kSyntaxError;
      return result;
    }
    result.level = std::stoi(number);
  } else if (keyword == "EXIST") {
    result.kind = IfCommand::Kind::kExist;
    result.operand = next_word(at);
  } else {
    result.kind = IfCommand::Kind::kEquals;
    std::size_t equals = word.find("==");
    // The signs may touch either side or stand alone. "A==B" splits within the word; for "A ==B"
    // and "A == B" the next word has to begin with the signs. Quotes are compared as part of the
    // words.
    if (equals == std::string::npos) {
      std::string following = next_word(at);
      if (following.compare(0, 2, "==") != 0) {
        result.error = kSyntaxError;
        return result;
      }
      result.operand = word;
      result.operand2 = following.substr(2);
    } else {
      result.operand = word.substr(0, equals);
      result.operand2 = word.substr(equals + 2);
    }
    // The right side is still empty after "A==" or a lone "==", so the next word is taken for it.
    if (result.operand2.empty()) result.operand2 = next_word(at);
  }
  result.command = std::string(TrimBlanks(rest.substr(at)));
  // An empty left side is allowed in a comparison, but EXIST needs a name.
  if (result.operand.empty() && result.kind == IfCommand::Kind::kExist) {
    result.error = kSyntaxError;
  }
  // This also catches a missing right side: in "A== DIR" the word DIR is taken as the right side
  // and no command is left.
  if (result.command.empty()) result.error = kSyntaxError;
  return result;
}

std::string LabelName(std::string_view text) {
  std::size_t at = SkipBlanks(text, 0);
  if (at < text.size() && text[at] == ':') at = SkipBlanks(text, at + 1);
  // Labels that share their first eight characters are the same: ":NoViriiFound" gives "NOVIRIIF".
  std::size_t end = at;
  while (end < text.size() && !IsBlank(text[end]) && end - at < 8) ++end;
  return UpperCase(text.substr(at, end - at));
}

}  // namespace velkorin::dos
