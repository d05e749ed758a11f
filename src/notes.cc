// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "notes.h"

#include <algorithm>

#include "console.h"
#include "dos_rules.h"
#include "node_text.h"
#include "platform.h"

namespace {

using Notes = std::vector<std::string>;

// The first node whose file name does not fit a DOS name where the name the
// node files are named after does, or 0 for none: DOS would cut it to
// another node's name. A name grows only where its number gains a digit, so
// the first node of each length is the one to look at.
long long firstNodeTooLongForDos(const Plan& plan) {
  if (!fitsDosName(plan.namedAfter)) return 0;
  // A name grows by a character at each power of the radix; the names of a
  // run of characters are all as long.
  const Numbering& numbering = plan.values.numbering;
  const long long base = numbering.run.empty() ? numbering.radix : plan.nodeCount + 1;
  for (long long node = 1; node <= plan.nodeCount; node *= base) {
    if (!fitsDosName(nodeFileName(plan, node))) return node;
    if (node > plan.nodeCount / base) break;
  }
  return 0;
}

// A name to give with -o that is as the one the node files are named after,
// its letters before the number cut so that the last node's name fits
// DOS; empty where no such cut makes it fit.
std::string dosFittingName(const Plan& plan) {
  const std::string& named = plan.namedAfter;
  const std::string longest = nodeFileName(plan, plan.nodeCount);
  const std::string_view name = std::string_view(longest).substr(dosNameStart(longest));
  const std::size_t excess = std::min(name.find('.'), name.size());
  if (excess <= 8) return "";
  const std::size_t over = excess - 8;
  const std::size_t letters = plan.names.prefix.size() - folderOf(plan.names.prefix).size();
  if (letters <= over) return "";
  std::string fitting = named.substr(0, plan.names.prefix.size() - over) + named.substr(plan.names.prefix.size());
  Plan shorter = plan;
  shorter.names = splitNumberedName(fitting);
  return fitsDosName(nodeFileName(shorter, plan.nodeCount)) ? fitting : "";
}

// The notes on the node files' names, and on Unix line breaks.
void addNameNotes(bool unixBreaks, const Plan& plan, Notes& notes) {
  if (unixBreaks)
    notes.push_back("Note: " + plan.configName +
                    " has Unix line breaks; the node files get DOS line breaks (-k keeps them).");
  bool zeros = plan.names.width > 0;
  for (const NodePlace& run : plan.folderNumbers) zeros = zeros || (plan.numberedFolders && run.width > 0);
  if (zeros && !plan.values.keepWidth)
    notes.push_back("Note: " + plan.namedAfter + "'s number has leading zeros; -z keeps their width.");
  if (!plan.numberedFolders && !plan.folderNumbers.empty()) {
    // The folder that holds the first such run, by its own name.
    const std::string& name = plan.namedAfter;
    const std::size_t at = plan.folderNumbers.front().pos;
    const std::size_t from = at == 0 ? 0 : folderOf(name.substr(0, at)).size();
    std::size_t to = at;
    while (!isFolderSeparator(name[to])) ++to;  // the folders end in one
    notes.push_back("Note: The folder " + name.substr(from, to - from) +
                    " holds the node number too; -p changes it as well.");
  }
}

// Without -a: every other line where a template's place is, and a second
// place on the changed line, once each. Line numbers are counted only for
// places that get a note: most runs have none, and counting reads the text
// up to the place.
void addOtherPlaceNotes(std::string_view text, const TemplatePlaces& marked, const Plan& plan,
                        Notes& notes) {
  for (std::size_t t = 0; t < plan.templates.size() && !plan.everyPlace; ++t) {
    const std::vector<NodePlace>& places = marked.found[t].places;
    if (places.size() < 2) continue;  // the chosen place alone
    std::vector<std::size_t> at;
    std::size_t chosenIndex = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (places[i].pos == marked.chosen[t].pos) chosenIndex = i;
      at.push_back(places[i].pos);
    }
    const std::vector<std::size_t> lines = lineNumbersAt(text, at);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i == chosenIndex || (i > 0 && lines[i] == lines[i - 1] && i - 1 != chosenIndex)) continue;
      // A list's text stands there with no number after it.
      const bool again = lines[i] == lines[chosenIndex];
      const bool list = places[i].list >= 0;
      notes.push_back("Note: Line " + formatDecimal(static_cast<long long>(lines[i])) +
                      (list ? (again ? " has the list text " : " also has the list text ")
                            : (again ? " has the template " : " also has the template ")) +
                      marked.shown[t] +
                      (list ? (again ? " again" : "") : (again ? " before a number again" : " before a number")) +
                      "; -a changes it too.");
    }
  }
}

// The places that change whose number is not the file's own node's.
std::vector<NodePlace> placesOfOtherNumbers(std::string_view text, const TemplatePlaces& marked,
                                            std::size_t t, const Plan& plan) {
  std::vector<NodePlace> others;
  const std::vector<NodePlace> places =
      plan.everyPlace ? marked.found[t].places : std::vector<NodePlace>{marked.chosen[t]};
  for (const NodePlace& place : places)
    if (place.list < 0 && !holdsNumber(text, place, plan.values.ownNumber)) others.push_back(place);
  return others;
}

// A number that is not the file's own node's: with -b it counts up from
// there, else every node's file gets its own number there.
void addNumberNotes(std::string_view text, const TemplatePlaces& marked, const Plan& plan, Notes& notes) {
  NodeValues last;
  last.countUp = true;
  last.ownNumber = plan.values.ownNumber;
  last.keepWidth = plan.values.keepWidth;
  for (std::size_t t = 0; t < plan.templates.size() && plan.values.ownNumber >= 0; ++t) {
    const std::vector<NodePlace> others = placesOfOtherNumbers(text, marked, t, plan);
    std::vector<std::size_t> at;
    for (const NodePlace& place : others) at.push_back(place.pos);
    const std::vector<std::size_t> lines = lineNumbersAt(text, at);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string line = formatDecimal(static_cast<long long>(lines[i]));
      const std::string number(text.substr(others[i].pos, others[i].length));
      if (plan.values.countUp) {
        std::string lastGets;
        placeText(number, others[i], plan.nodeCount, last, lastGets);
        notes.push_back("Note: Line " + line + " counts up from " + number + ": node " +
                        formatDecimal(plan.nodeCount) + " gets " + lastGets + ".");
      } else {
        // Hexadecimal as the file has it; decimal as a number, as ever.
        const std::string shown = others[i].radix == 16 ? number : formatDecimal(parseDecimal(number));
        notes.push_back("Note: The number after the template on line " + line + " is " + shown +
                        ", but this is node " + formatDecimal(plan.values.ownNumber) + "'s file.");
      }
    }
  }
}

// Zeros that a number written without -z would lose, each line once.
void addZeroNotes(const ConfigLoad& load, const Plan& plan, Notes& notes) {
  if (plan.values.keepWidth) return;
  std::vector<std::size_t> at;
  for (const NodePlace& place : load.places)
    if (place.list < 0 && place.width > 0) at.push_back(place.pos);
  const std::vector<std::size_t> lines = lineNumbersAt(load.text, at);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (i == 0 || lines[i] != lines[i - 1])
      notes.push_back("Note: The number on line " + formatDecimal(static_cast<long long>(lines[i])) +
                      " has leading zeros; -z keeps their width.");
}

// A template that stands before no number because it holds the number
// itself, as a folder's name copied whole does (C:\BBS\NODE1\): the same
// template cut at the start of its last run of digits, when that finds a
// place; else empty.
std::string shorterTemplate(std::string_view text, const std::string& nodeTemplate) {
  // The same cut as a file name's number: before its last run of digits.
  const std::string shorter = splitNumberedName(nodeTemplate).prefix;
  if (shorter.empty() || findNodePlaces(text, shorter).match != TemplateMatch::kFound) return {};
  return shorter;
}

// Where the template stands in the text once the text's backslashes are
// passed over, as a shell that took them from the template would have it
// (C:BBSNODE for C:\BBS\NODE): the text's own spelling there; else empty.
std::string spelledWithBackslashes(std::string_view text, const std::string& nodeTemplate) {
  if (nodeTemplate.empty() || nodeTemplate.find('\\') != std::string::npos) return {};
  for (const bool loose : {false, true}) {
    const auto same = [loose](char a, char b) { return loose ? foldCase(a) == foldCase(b) : a == b; };
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (!same(text[at], nodeTemplate[0])) continue;
      std::size_t p = at, i = 0;
      bool skipped = false;
      while (i < nodeTemplate.size() && p < text.size()) {
        if (text[p] == '\\' && i > 0) {
          skipped = true;
          ++p;
        } else if (same(text[p], nodeTemplate[i])) {
          ++p;
          ++i;
        } else {
          break;
        }
      }
      if (i == nodeTemplate.size() && skipped) return std::string(text.substr(at, p - at));
    }
  }
  return {};
}

// Where the template stands before blanks and then a number (NodeNumber
// and a column of blanks): the template and the blanks as the text spells
// them; else empty.
std::string spelledBeforeBlanks(std::string_view text, const std::string& nodeTemplate) {
  for (const bool loose : {false, true}) {
    std::size_t length = 0;
    for (std::size_t at = findTemplate(text, 0, text.size(), nodeTemplate, loose, length);
         at != std::string_view::npos; at = findTemplate(text, at + 1, text.size(), nodeTemplate, loose, length)) {
      std::size_t end = at + length;
      while (end < text.size() && isBlank(text[end])) ++end;
      if (end > at + length && end < text.size() && isDigit(text[end]))
        return std::string(text.substr(at, end - at));
    }
  }
  return {};
}

}  // namespace

const std::string& ownText(const Plan& plan, std::size_t list) {
  return plan.values.lists[list][static_cast<std::size_t>(plan.values.ownNumber - 1)];
}

std::vector<std::string> notesFor(bool unixBreaks, const TemplatePlaces& marked, const ConfigLoad& load,
                                  const Plan& plan) {
  Notes notes;
  addNameNotes(unixBreaks, plan, notes);
  addOtherPlaceNotes(load.text, marked, plan, notes);
  addNumberNotes(load.text, marked, plan, notes);
  addZeroNotes(load, plan, notes);
  return notes;
}

void writeHint(std::string_view text, const std::string& nodeTemplate, bool stands, std::ostream& err) {
  if (stands) {
    if (const std::string shorter = shorterTemplate(text, nodeTemplate); !shorter.empty()) {
      writeLine(err, "Try the template: " + shorter);
      return;
    }
    if (const std::string spelled = spelledBeforeBlanks(text, nodeTemplate); !spelled.empty()) {
      writeLine(err, "Try the template: '" + spelled + "'");
      return;
    }
  }
  if (const std::string spelled = spelledWithBackslashes(text, nodeTemplate); !spelled.empty())
    writeLine(err, "Hint: The shell took the backslashes; quote the template: '" + spelled + "'");
  if (stands) return;
  const auto standsIn = [text](const std::string& other) {
    return !other.empty() && findNodePlaces(text, other).match != TemplateMatch::kNotFound;
  };
  // Slashes where the file has backslashes, or the other way round.
  std::string turned = nodeTemplate;
  for (char& c : turned) c = c == '/' ? '\\' : c == '\\' ? '/' : c;
  if (turned != nodeTemplate && standsIn(turned)) writeLine(err, "Hint: The file has the template as " + turned);
  // Letters beyond ASCII arrive on Windows in its own code page, and a file
  // a DOS editor saved has them in the DOS one.
  const bool beyondAscii = std::any_of(nodeTemplate.begin(), nodeTemplate.end(),
                                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  const std::string dos = beyondAscii ? inDosCodePage(nodeTemplate) : std::string();
  if (dos != nodeTemplate && standsIn(dos))
    writeLine(err, "Hint: The file has the template in the DOS code page (OEM), and the command line gives it in "
                   "Windows' (ANSI): save the file in Windows' code page, or leave those letters out of the template.");
}

void warnOfDosNames(const Plan& plan, std::ostream& err) {
  const long long first = firstNodeTooLongForDos(plan);
  if (first == 0) return;
  const std::string name = nodeFileName(plan, first);
  const long long more = plan.nodeCount - first;
  const std::string cut = dosCutName(name);
  std::string reason = "DOS reads " + name + " as " + cut;
  if (cut == nodeFileName(plan, 1)) reason += ", node 1's file";
  // Counted past 9 in letters, as many doors count, every name may fit.
  std::string ways;
  if (plan.values.numbering.decimal() && plan.nodeCount < static_cast<long long>(sizeof kLetterDigits)) {
    Plan lettered = plan;
    lettered.values.numbering.run = kLetterDigits;
    if (firstNodeTooLongForDos(lettered) == 0) ways = "-d letters (" + nodeFileName(lettered, first) + ")";
  }
  if (const std::string fitting = dosFittingName(plan); !fitting.empty())
    ways += (ways.empty() ? "-o " : " or -o ") + fitting;
  if (!ways.empty()) reason += "; " + ways + (more == 0 ? " names it" : " names them") + " to fit";
  warn(err,
       "Warning: " + name +
           (more == 0 ? " is" : " and " + formatDecimal(more) + " more node file names are") +
           " longer than a DOS name may be (8.3)!",
       reason);
}
