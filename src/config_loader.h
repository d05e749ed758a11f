// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Loading the source node's configuration file and finding where each
// template marks its node number.
#ifndef CFGFAN_CONFIG_LOADER_H_
#define CFGFAN_CONFIG_LOADER_H_

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "node_bytes.h"
#include "node_text.h"
#include "plan.h"
#include "platform.h"

// Turns a configuration file's bytes, in place, into the form node files
// take. A text that is DOS text already (every LF after a CR, every CR
// before an LF, no Ctrl-Z) loses only its last line break.
void holdText(std::string& text, TextForm form);

// Reads a whole opened configuration file's bytes into `bytes`, as they
// stand. Returns false when a read fails before the end of the file; throws
// std::bad_alloc when the file is too large to hold.
bool readConfigText(std::istream& file, std::string& bytes);

enum class LoadOutcome {
  kLoaded,
  kCannotOpen,       // the file could not be opened
  kReadError,        // a read failed before the end of the file
  kOutOfMemory,      // the file is too large to hold
  kTemplateMissing,  // a template marks no node number, or two the same
  kBelowZero,        // -b: a place would count below 0 for some node
};

enum class TemplateMatch {
  kFound,
  kNoNumber,  // the template stands in the text, but never before a number
  kNotFound,  // the template does not stand in the text, even loosely
};

struct TemplateSearch {
  TemplateMatch match = TemplateMatch::kNotFound;
  // When found: every place where the template stands right before a
  // number, in file order.
  std::vector<NodePlace> places;
};

// Finds where a template marks a node number: the template's own trailing
// digits with the digits that follow it, wherever the template stands right
// before such a number. The template is looked for as typed and, only when
// that finds no number, loosely: with the letters A-Z and a-z matched
// regardless of case, and each run of blanks (spaces and tabs) in it
// matching any run of one or more blanks in the text. An empty template, or
// one holding a line break, is never found. With `hex` the number is the
// run of hexadecimal digits after the template (letters alone are one too).
TemplateSearch findNodePlaces(std::string_view text, std::string_view nodeTemplate, bool hex = false);

// A letter A-Z in lower case; any other byte as it stands.
inline char foldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether c is a blank: a space or a tab.
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The first place in text[from, to) where the template stands, or npos, and
// its length there in `length`: exactly as typed, or when `loose` with
// letters in any case and each run of blanks in the template standing for
// any run of one or more blanks.
std::size_t findTemplate(std::string_view text, std::size_t from, std::size_t to,
                         std::string_view nodeTemplate, bool loose, std::size_t& length);

// Finds a list's own text (-l): every place where it stands, as typed or,
// only when that finds none, loosely, with no number needed after it; a
// text that ends in a digit never where another digit follows. Found or
// not found, never kNoNumber.
TemplateSearch findTextPlaces(std::string_view text, std::string_view own);

// The place a run changes without -a: in the last line that has places,
// the first of them; but where that holds a number other than `ownNumber`
// (the file's own node's; -1 for none) and an earlier line's first place
// holds the own number, the last such earlier line's. `places` must not be
// empty.
NodePlace chosenPlace(std::string_view text, const std::vector<NodePlace>& places,
                      long long ownNumber = -1);

// Whether a place holds `number` (in its own radix, leading zeros and all).
bool holdsNumber(std::string_view text, const NodePlace& place, long long number);

// The largest configuration file a run reads: far beyond any door's, and
// short of what would make every node file a burden on the disk.
inline constexpr std::uint64_t kLargestConfiguration = std::uint64_t{256} << 20;

// Why a configuration file (as opened) is not read at all: larger than
// kLargestConfiguration, or, past 1 MiB, holding less than an eighth of
// its length on the disk (a sparse file, whose every copy would take the
// whole length); empty where it is read.
std::string sizeRefusal(const SourceFile& source);

struct ConfigLoad {
  LoadOutcome outcome = LoadOutcome::kCannotOpen;
  std::string text;  // held in the mode's form
  // Once loaded: every place that changes, in file order, none overlapping.
  std::vector<NodePlace> places;
  // In a check, and held as DOS text: the line breaks the file has.
  SourceBreaks breaks;
  // The file read, as the node files need it: which file it is (never
  // written as a node file, under whatever name) and the mode new node
  // files get.
  SourceFile source;
};

// Reads the plan's configuration file whole, finds each template's places
// and reports on the console: " Read <name>" and "-----" on `out` once the
// file is read whole, then the notes a sysop would want (Unix line breaks,
// other lines with the template, a number that is not the file's own node's);
// on `err` the lines of whichever failure ends the load (a file that cannot
// be read whole is never taken as read).
ConfigLoad loadConfigLines(const Plan& plan, std::ostream& out, std::ostream& err);

#endif  // CFGFAN_CONFIG_LOADER_H_
