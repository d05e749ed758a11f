// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Finding where a template marks a node number in a configuration file's
// text, as typed or loosely, and the place a run changes.
#ifndef CFGFAN_TEMPLATE_SEARCH_H_
#define CFGFAN_TEMPLATE_SEARCH_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "node_bytes.h"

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

#endif  // CFGFAN_TEMPLATE_SEARCH_H_
