// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "template_search.h"

#include <algorithm>
#include <cstring>

#include "node_text.h"

namespace {

// The first `c` in [p, end), or end.
const char* findByte(const char* p, const char* end, char c) {
  const void* at = std::memchr(p, c, static_cast<std::size_t>(end - p));
  return at ? static_cast<const char*>(at) : end;
}

// How long the template is where it stands at text[at, to), or 0 where it
// does not stand there. Exactly as typed; or, when loose, with letters in
// any case and each run of blanks (spaces and tabs) in the template standing
// for any run of one or more blanks.
std::size_t matchAt(std::string_view text, std::size_t at, std::size_t to,
                    std::string_view nodeTemplate, bool loose) {
  if (!loose) {
    return to - at >= nodeTemplate.size() &&
                   std::memcmp(text.data() + at, nodeTemplate.data(), nodeTemplate.size()) == 0
               ? nodeTemplate.size()
               : 0;
  }
  std::size_t p = at;
  for (std::size_t i = 0; i < nodeTemplate.size();) {
    if (isBlank(nodeTemplate[i])) {
      if (p == to || !isBlank(text[p])) return 0;
      while (i < nodeTemplate.size() && isBlank(nodeTemplate[i])) ++i;
      while (p < to && isBlank(text[p])) ++p;
      continue;
    }
    if (p == to || foldCase(text[p]) != foldCase(nodeTemplate[i])) return 0;
    ++p;
    ++i;
  }
  return p - at;
}

// Every place where the template, matched as typed or loosely, stands
// right before a number, in file order; sets `occurs` when it stands
// anywhere. Every occurrence lies within one line, since the template holds
// no line break and a run of blanks never takes one in.
std::vector<NodePlace> placesOf(std::string_view text, std::string_view nodeTemplate, bool loose,
                                bool hex, bool& occurs) {
  std::size_t own = 0;  // the template's own trailing digits
  while (own < nodeTemplate.size() && isDigit(nodeTemplate[nodeTemplate.size() - 1 - own])) ++own;
  std::vector<NodePlace> places;
  std::size_t length = 0;  // of the template where it stands
  for (std::size_t at = findTemplate(text, 0, text.size(), nodeTemplate, loose, length);
       at != std::string_view::npos;
       at = findTemplate(text, at + 1, text.size(), nodeTemplate, loose, length)) {
    occurs = true;
    const std::size_t start = at + length - own;
    std::size_t end = at + length;
    while (end < text.size() && (hex ? isHexDigit(text[end]) : isDigit(text[end]))) ++end;
    // A template that stands again within the digits of a place (its own
    // digits do: 22 in 2222), or loosely at each blank of a run before the
    // same digits, marks no other place.
    if (end == start || (!places.empty() && start < places.back().pos + places.back().length))
      continue;
    NodePlace place{start, end - start, paddedWidth(text.substr(start, end - start))};
    if (hex) {
      place.radix = 16;
      place.upper = std::any_of(text.begin() + static_cast<std::ptrdiff_t>(start),
                                text.begin() + static_cast<std::ptrdiff_t>(end),
                                [](char c) { return c >= 'A' && c <= 'F'; });
    }
    places.push_back(place);
  }
  return places;
}

// Every place where a node's own text stands, matched as typed or loosely,
// in file order: a text that ends in a digit never where another digit
// follows (COM1 is not in COM10).
std::vector<NodePlace> textPlaces(std::string_view text, std::string_view own, bool loose) {
  std::vector<NodePlace> places;
  std::size_t length = 0;
  for (std::size_t at = findTemplate(text, 0, text.size(), own, loose, length);
       at != std::string_view::npos; at = findTemplate(text, at + 1, text.size(), own, loose, length)) {
    const std::size_t end = at + length;
    if (isDigit(own.back()) && end < text.size() && isDigit(text[end])) continue;
    if (!places.empty() && at < places.back().pos + places.back().length) continue;
    places.push_back({at, length, 0});
  }
  return places;
}

}  // namespace

// The template's first byte is looked for with memchr (when loose, also
// the other case of a letter, or the other blank), which is many times as
// fast as a loop over every byte.
std::size_t findTemplate(std::string_view text, std::size_t from, std::size_t to,
                         std::string_view nodeTemplate, bool loose, std::size_t& length) {
  const char* const begin = text.data();
  const char* const end = begin + to;
  const char first = loose ? foldCase(nodeTemplate[0]) : nodeTemplate[0];
  char other = first;
  if (loose && first >= 'a' && first <= 'z') other = static_cast<char>(first - 'a' + 'A');
  if (loose && isBlank(first)) other = first == ' ' ? '\t' : ' ';
  for (const char* p = begin + from; p < end; ++p) {
    const char* next = findByte(p, end, first);
    if (other != first) next = findByte(p, next, other);
    if (next == end) break;
    p = next;
    const auto at = static_cast<std::size_t>(p - begin);
    length = matchAt(text, at, to, nodeTemplate, loose);
    if (length > 0) return at;
  }
  return std::string_view::npos;
}

TemplateSearch findNodePlaces(std::string_view text, std::string_view nodeTemplate, bool hex) {
  TemplateSearch search;
  if (nodeTemplate.empty() || nodeTemplate.find_first_of("\r\n") != std::string_view::npos)
    return search;
  bool occurs = false;
  search.places = placesOf(text, nodeTemplate, false, hex, occurs);
  if (search.places.empty()) search.places = placesOf(text, nodeTemplate, true, hex, occurs);
  if (!search.places.empty())
    search.match = TemplateMatch::kFound;
  else if (occurs)
    search.match = TemplateMatch::kNoNumber;
  return search;
}

TemplateSearch findTextPlaces(std::string_view text, std::string_view own) {
  TemplateSearch search;
  if (own.empty() || own.find_first_of("\r\n") != std::string_view::npos) return search;
  search.places = textPlaces(text, own, false);
  if (search.places.empty()) search.places = textPlaces(text, own, true);
  if (!search.places.empty()) search.match = TemplateMatch::kFound;
  return search;
}

bool holdsNumber(std::string_view text, const NodePlace& place, long long number) {
  std::string difference;
  return place.list < 0 &&
         countFrom(text.substr(place.pos, place.length), -number, place.radix, false, 0, difference) &&
         difference == "0";
}

NodePlace chosenPlace(std::string_view text, const std::vector<NodePlace>& places, long long ownNumber) {
  // The last place's line, and the first place in it: most often the one.
  const std::size_t lastLine = text.rfind('\n', places.back().pos);
  auto lastFirst = places.end() - 1;
  while (lastFirst != places.begin() &&
         (lastLine == std::string_view::npos || (lastFirst - 1)->pos > lastLine))
    --lastFirst;
  if (ownNumber < 0 || lastFirst->list >= 0 || holdsNumber(text, *lastFirst, ownNumber)) return *lastFirst;
  // Each line's first place, in file order.
  std::vector<std::size_t> firsts = {0};
  for (std::size_t i = 1; i < places.size(); ++i) {
    const std::size_t from = places[i - 1].pos;
    if (std::memchr(text.data() + from, '\n', places[i].pos - from)) firsts.push_back(i);
  }
  // The last line holds another node's number (a comment naming node 2,
  // say): an earlier line that holds the file's own is the one meant.
  for (std::size_t i = firsts.size() - 1; i-- > 0;)
    if (holdsNumber(text, places[firsts[i]], ownNumber)) return places[firsts[i]];
  return *lastFirst;
}
