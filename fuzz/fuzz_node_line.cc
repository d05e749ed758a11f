// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The search for the node number that a template marks, against a plain
// reading of the rule: line by line from the last, every place the template
// stands, as typed and then loosely: regardless of letter case, each run of
// blanks in the template standing for any run of blanks in the line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config_loader.h"
#include "fuzz_check.h"

namespace {

bool isDigitByte(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool blank(char c) { return c == ' ' || c == '\t'; }

// The length the template takes at `at`, or 0 where it does not stand.
std::size_t matchesAt(std::string_view line, std::size_t at, std::string_view tmpl, bool folded) {
  if (!folded) return line.substr(at, tmpl.size()) == tmpl ? tmpl.size() : 0;
  std::size_t p = at;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (p >= line.size()) return 0;
    if (blank(tmpl[i])) {
      // The template's whole run against the line's whole run, one or more.
      if (!blank(line[p])) return 0;
      while (i + 1 < tmpl.size() && blank(tmpl[i + 1])) ++i;
      while (p < line.size() && blank(line[p])) ++p;
    } else if (lower(line[p++]) != lower(tmpl[i])) {
      return 0;
    }
  }
  return p - at;
}

struct Expected {
  bool found = false, occurs = false;
  std::size_t line = 0, start = 0, length = 0;  // start within the line
};

void search(const std::vector<std::string>& lines, std::string_view tmpl, bool folded,
            Expected& e) {
  std::size_t own = 0;
  while (own < tmpl.size() && isDigitByte(tmpl[tmpl.size() - 1 - own])) ++own;
  for (std::size_t l = lines.size(); l-- > 0 && !e.found;) {
    const std::string_view line = lines[l];
    for (std::size_t at = 0; at < line.size(); ++at) {
      const std::size_t length = matchesAt(line, at, tmpl, folded);
      if (length == 0) continue;
      e.occurs = true;
      std::size_t end = at + length;
      while (end < line.size() && isDigitByte(line[end])) ++end;
      const std::size_t start = at + length - own;
      if (end > start) {
        e = {true, true, l, start, end - start};
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One length byte, then the template and the lines, split at LF.
  if (size < 1) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t tmplSize = std::min<std::size_t>(data[0] % 16, rest.size());
  const std::string_view tmpl = rest.substr(0, tmplSize);
  std::vector<std::string> lines;
  std::vector<std::size_t> starts;
  std::string config;  // the lines as node files hold them
  std::string_view text = rest.substr(tmplSize);
  for (bool more = !text.empty(); more;) {
    const std::size_t lf = text.find('\n');
    more = lf != std::string_view::npos;
    std::string line(text.substr(0, lf));
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    if (!starts.empty()) config += "\r\n";
    starts.push_back(config.size());
    config += line;
    lines.push_back(line);
    if (more) text.remove_prefix(lf + 1);
  }

  Expected e;
  const bool searchable = !tmpl.empty() && tmpl.find_first_of("\r\n") == std::string_view::npos;
  if (searchable) {
    search(lines, tmpl, false, e);
    if (!e.found) search(lines, tmpl, true, e);
  }
  const TemplateSearch found = findNodePlaces(config, tmpl);
  if (!e.found) {
    FUZZ_CHECK(found.match == (e.occurs ? TemplateMatch::kNoNumber : TemplateMatch::kNotFound));
    return 0;
  }
  FUZZ_CHECK(found.match == TemplateMatch::kFound);
  const NodePlace place = chosenPlace(config, found.places);
  FUZZ_CHECK(lineNumbersAt(config, {place.pos})[0] == e.line + 1);
  FUZZ_CHECK(place.pos == starts[e.line] + e.start);
  FUZZ_CHECK(place.length == e.length);
  // Every place found is digits right after the template, in file order.
  for (std::size_t i = 0; i < found.places.size(); ++i) {
    const NodePlace& p = found.places[i];
    FUZZ_CHECK(p.length > 0 && p.pos + p.length <= config.size());
    FUZZ_CHECK(i == 0 || found.places[i - 1].pos + found.places[i - 1].length <= p.pos);
    for (std::size_t d = p.pos; d < p.pos + p.length; ++d) FUZZ_CHECK(isDigitByte(config[d]));
  }
  return 0;
}
