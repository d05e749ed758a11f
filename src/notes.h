// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The notes after "-----" (what would misdirect a node if nobody looked)
// and the hints after a template error: the run and its status are the
// same with them or without.
#ifndef CFGFAN_NOTES_H_
#define CFGFAN_NOTES_H_

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "config_load.h"
#include "template_search.h"
#include "plan.h"

// Each template's places, the one it changes without -a, and how the notes
// name it: as typed, or for a list its own node's text.
struct TemplatePlaces {
  std::vector<TemplateSearch> found;
  std::vector<NodePlace> chosen;
  std::vector<std::string> shown;
};

// A list's text for the configuration file's own node.
const std::string& ownText(const Plan& plan, std::size_t list);

// The notes for a loaded file, as the lines to show, in this order: Unix
// line breaks (`unixBreaks`), the name's leading zeros, other places of a
// template, numbers that are not the
// file's own node's (or that count up), numbers with leading zeros.
std::vector<std::string> notesFor(bool unixBreaks, const TemplatePlaces& marked, const ConfigLoad& load,
                                  const Plan& plan);

// Warns on `err` where node file names are longer than DOS takes (8.3)
// though the name they are named after fits: the first, how many more,
// what DOS reads it as, and a name for -o that fits where there is one.
// Under -q too: a door on DOS would read another node's file.
void warnOfDosNames(const Plan& plan, std::ostream& err);

// Writes on `err` the hints there are, if any, after a template that was
// not found or (`stands`) found before no number: a template that holds the
// number itself, one that the file has before blanks and a number, or one
// whose backslashes a shell took; and, where it was not found, the file's
// own spelling with its slashes turned, or in the DOS code page.
void writeHint(std::string_view text, const std::string& nodeTemplate, bool stands, std::ostream& err);

#endif  // CFGFAN_NOTES_H_
