// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "dos_rules.h"

#include <algorithm>
#include <cctype>

namespace {

// Cuts the program name off a command line, splits the tail into arguments, and trims or tests
// file names. The tail from skipProgramName is a view into the caller's text and still starts with
// the blank that ended the name, which splitCommandTail passes over as a separator. The functions
// keep no state between calls.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string_view skipProgramName(std::string_view commandLine) {
  std::size_t i = 0;
  if (!commandLine.empty() && commandLine[0] == '"') {
    const std::size_t close = commandLine.find('"', 1);
    // An unclosed quote takes the whole line and leaves an empty tail. After a closed one the scan
    // below still runs, so text attached to the quote is skipped too.
    i = close == std::string_view::npos ? commandLine.size() : close + 1;
  }
  while (i < commandLine.size() && !isBlank(commandLine[i])) ++i;
  return commandLine.substr(i);
}

std::vector<std::string> splitCommandTail(std::string_view tail) {
  std::vector<std::string> args;
  std::string word;
  bool inWord = false, quoting = false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    if (isBlank(c) && !quoting) {
      // Testing inWord rather than word.empty() keeps a bare "" as an empty argument, while a run
      // of blanks adds none.
      if (inWord) args.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '"') {
      quoting = !quoting;
    } else if (c == '\\' && i + 1 < tail.size() && tail[i + 1] == '"') {
      // The backslash goes; the quote is taken literally here, or acts as a
      // quote in the next pass when another backslash stands before.
      if (i == 0 || tail[i - 1] != '\\') {
        word.push_back('"');
        ++i;
      }
    } else {
      word.push_back(c);
    }
  }
  if (inWord) args.push_back(word);
  return args;
}

std::string nameAsOpened(const std::string& name) {
  const std::size_t start = name.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : name.substr(start);
}

std::size_t dosNameStart(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\:");
  return cut == std::string_view::npos ? 0 : cut + 1;
}

bool isDeviceName(std::string_view path) {
  const std::string_view name = path.substr(dosNameStart(path));
  std::string base(name.substr(0, name.find('.')));
  base.erase(base.find_last_not_of(' ') + 1);
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The console's own names are devices only as they stand.
  if (base == "CONIN$" || base == "CONOUT$") return base.size() == name.size();
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  const bool port = base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0);
  return port && std::string_view("0123456789\xB9\xB2\xB3").find(base[3]) != std::string_view::npos;
}

bool fitsDosName(std::string_view path) {
  const std::string_view name = path.substr(dosNameStart(path));
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  return !base.empty() && base.size() <= 8 && extension.size() <= 3 &&
         extension.find('.') == std::string_view::npos;
}

std::string dosCutName(std::string_view path) {
  const std::size_t start = dosNameStart(path);
  const std::string_view name = path.substr(start);
  const std::size_t dot = name.find('.');
  std::string shortName(path.substr(0, start));
  shortName.append(name.substr(0, std::min<std::size_t>(dot, 8)));
  if (dot != std::string_view::npos) shortName.append(".").append(name.substr(dot + 1, 3));
  return shortName;
}
