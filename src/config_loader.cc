// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "config_loader.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <thread>

#include "console.h"
#include "node_text.h"
#include "notes.h"
#include "platform.h"

namespace {

constexpr char kCtrlZ = '\x1a';

// A file of unknown size (a pipe) is read in pieces of this size.
constexpr std::size_t kReadSize = 256 * 1024;

// The first `c` in [p, end), or end.
const char* findByte(const char* p, const char* end, char c) {
  const void* at = std::memchr(p, c, static_cast<std::size_t>(end - p));
  return at ? static_cast<const char*>(at) : end;
}

// Whether text is DOS text already, as most configuration files are: every
// LF after a CR, every CR before an LF, and no Ctrl-Z. One pass that the
// compiler makes wide, with no branch a line.
bool isDosText(const char* p, std::size_t size) {
  if (size == 0) return true;
  if (p[0] == '\n' || p[0] == kCtrlZ || p[size - 1] == '\r') return false;
  unsigned char bad = 0;
  for (std::size_t i = 1; i < size; ++i)
    bad |= static_cast<unsigned char>(((p[i] == '\n') != (p[i - 1] == '\r')) | (p[i] == kCtrlZ));
  return bad == 0;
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

void holdText(std::string& text, TextForm form) {
  if (form == TextForm::kKept) return;
  if (isDosText(text.data(), text.size())) {
    if (text.size() >= 2) text.resize(text.size() - 2 * (text.back() == '\n'));
    return;
  }
  // Every CR and Ctrl-Z dropped, from the front: the text shrinks.
  char* p = text.data();
  std::size_t kept = 0, lfs = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = p[i];
    if (c == '\r' || c == kCtrlZ) continue;
    lfs += c == '\n';
    p[kept++] = c;
  }
  // An LF ends a line; the last line of a node file has no break after it.
  if (kept > 0 && p[kept - 1] == '\n') {
    --kept;
    --lfs;
  }
  // Every LF becomes CR LF, from the back: the text grows, and what is yet
  // to be moved stands before where it goes.
  text.resize(kept + lfs);
  p = text.data();
  for (std::size_t from = kept, to = kept + lfs; from > 0;) {
    const char c = p[--from];
    p[--to] = c;
    if (c == '\n') p[--to] = '\r';
  }
}

bool readConfigText(std::istream& file, std::string& text) {
  // The whole file at once, into room of its size; a size that cannot be
  // held at all is known before anything is read. A stream that cannot tell
  // its size (a pipe), or a file that grows meanwhile, is read on in pieces.
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  file.seekg(0, std::ios::beg);
  file.clear();
  text.clear();
  if (size > 0) {
    if (static_cast<std::uintmax_t>(size) > text.max_size()) throw std::bad_alloc();
    const auto bytes = static_cast<std::size_t>(size);
    text.reserve(bytes);
    adviseLargeBuffer(text.data(), bytes);
    text.resize(bytes);
    file.read(text.data(), size);
    text.resize(static_cast<std::size_t>(file.gcount()));
  }
  // One that grows past any configuration's size is read no further: it
  // changed while it was read.
  while (file && text.size() <= kLargestConfiguration && file.peek() != std::char_traits<char>::eof()) {
    const std::size_t at = text.size();
    text.resize(at + kReadSize);
    file.read(text.data() + at, static_cast<std::streamsize>(kReadSize));
    text.resize(at + static_cast<std::size_t>(file.gcount()));
  }
  // A read that fails is not the end of the file: the stream's bad bit tells
  // the two apart.
  return !file.bad();
}

namespace {

// Merges `marks` (in file order, none overlapping) into `places` (the
// same), keeping file order. Returns false, changing nothing, when one of
// them overlaps a place already there.
bool addPlaces(std::vector<NodePlace>& places, const std::vector<NodePlace>& marks) {
  std::vector<NodePlace> merged;
  merged.reserve(places.size() + marks.size());
  std::size_t a = 0, b = 0;
  while (a < places.size() || b < marks.size()) {
    const bool fromPlaces = b == marks.size() || (a < places.size() && places[a].pos < marks[b].pos);
    const NodePlace& next = fromPlaces ? places[a++] : marks[b++];
    if (!merged.empty() && next.pos < merged.back().pos + merged.back().length) return false;
    merged.push_back(next);
  }
  places = std::move(merged);
  return true;
}

}  // namespace

std::string sizeRefusal(const SourceFile& source) {
  if (source.size > kLargestConfiguration) return kSourceTooLarge;
  constexpr std::uint64_t kSparseFrom = std::uint64_t{1} << 20;
  if (source.size > kSparseFrom && source.allocated < source.size / 8) return kSourceSparse;
  return "";
}

namespace {

// Whether a configuration file that did not change while it was read
// (`stamp` before and after) stands still: one changed a moment before may
// be in the middle of being written by a program that paused (or on another
// machine of a share, whose change the cache hides for a while), and is
// looked at again after a pause long enough for such a write to go on.
bool standsStill(const std::string& name, const SourceStamp& stamp) {
  // The pause counts from the latest the change may have been: a time
  // shown in whole seconds may stand for any moment of the second after.
  const std::chrono::nanoseconds still = std::chrono::milliseconds(100) + std::chrono::nanoseconds(stamp.granularity);
  const std::chrono::nanoseconds age(stamp.age);
  if (age >= still) return true;
  // A change time ahead of the clock (another machine's) waits the pause once.
  std::this_thread::sleep_for(age < std::chrono::nanoseconds(0) ? still : still - age);
  return stampSource(name) == stamp;
}

// Reads the configuration file whole into load.text, in the plan's form,
// and tells whether it had Unix line breaks. A file that changes while it
// is read (a sysop's editor saving it over again), or was changed a moment
// before and changes again, is read again, a few times at most: a copy of
// half of it must never become every node's file.
// Returns false, with the failure reported and load.outcome set, when it
// cannot be read whole or held.
bool readSource(const std::string& name, const Plan& plan, ConfigLoad& load, bool& unixBreaks,
                std::ostream& err) {
  constexpr int kReads = 3;
  std::string reason;
  bool tooLarge = false;
  for (int read = 1;; ++read) {
    const SourceStamp before = stampSource(name);
    std::ifstream file;
    if (!openForReading(file, name, reason, load.source) || !(reason = sizeRefusal(load.source)).empty()) {
      warn(err, "Unable to open " + name + " for reading - Cannot continue.", reason);
      load.outcome = LoadOutcome::kCannotOpen;
      return false;
    }
    try {
      // Read as it stands, so that its line breaks can be told, then held.
      if (!readConfigText(file, load.text)) {
        reason = errorText(lastError());  // before anything else can change it
        load.text = std::string();
        warn(err, "Unable to read " + name + " - Cannot continue.", reason);
        load.outcome = LoadOutcome::kReadError;
        return false;
      }
    } catch (const std::bad_alloc&) {
      tooLarge = true;
    } catch (const std::length_error&) {
      tooLarge = true;
    }
    if (tooLarge || !before.known) break;
    if (const SourceStamp after = stampSource(name); after == before && standsStill(name, after)) break;
    if (read == kReads) {
      load.text = std::string();
      warn(err, "Unable to read " + name + " completely - Cannot continue.", kSourceChanged);
      load.outcome = LoadOutcome::kReadError;
      return false;
    }
  }
  if (!tooLarge) {
    try {
      unixBreaks = plan.form == TextForm::kDos && load.text.find('\n') != std::string::npos &&
                   load.text.find('\r') == std::string::npos;
      if (plan.check && plan.form == TextForm::kDos) load.breaks = sourceBreaksOf(load.text);
      holdText(load.text, plan.form);
    } catch (const std::bad_alloc&) {
      tooLarge = true;
    } catch (const std::length_error&) {
      tooLarge = true;
    }
  }
  if (tooLarge) {
    load.text = std::string();  // give the memory back first
    warn(err, "Not enough memory to read " + name + " - Cannot continue.", outOfMemoryText());
    load.outcome = LoadOutcome::kOutOfMemory;
    return false;
  }
  return true;
}

// Every template's places, checked in the order given: the first that
// fails is reported (named when there are several), whether it stands
// nowhere, before no number, or on digits that an earlier template marks.
// Returns false then, with load.outcome set; else load.places holds every
// place that changes.
bool findEveryPlace(const std::vector<std::string>& templates, const Plan& plan, ConfigLoad& load,
                    TemplatePlaces& marked, std::ostream& err) {
  const auto fail = [&](const std::string& error, const std::string& nodeTemplate) {
    writeLine(err, error);
    if (templates.size() > 1) writeLine(err, "Specified: " + nodeTemplate);
    load.outcome = LoadOutcome::kTemplateMissing;
    return false;
  };
  for (std::size_t t = 0; t < templates.size(); ++t) {
    const std::string& nodeTemplate = templates[t];
    const bool list = t < plan.values.lists.size() && !plan.values.lists[t].empty();
    marked.shown.push_back(list ? ownText(plan, t) : nodeTemplate);
    marked.found.push_back(list ? findTextPlaces(load.text, marked.shown.back())
                                : findNodePlaces(load.text, nodeTemplate, plan.hex && t == 0));
    TemplateSearch& search = marked.found.back();
    for (NodePlace& place : search.places) place.list = list ? static_cast<int>(t) : -1;
    if (search.match == TemplateMatch::kNotFound) {
      fail("Error: The node path template was not found in the file!", nodeTemplate);
      writeHint(load.text, nodeTemplate, false, err);
      return false;
    }
    if (search.match == TemplateMatch::kNoNumber) {
      fail("Error: No node number follows the node path template in the file!", nodeTemplate);
      writeHint(load.text, nodeTemplate, true, err);
      return false;
    }
    // With -b each place counts from its own number: no line is meant more.
    marked.chosen.push_back(chosenPlace(load.text, search.places, plan.values.countUp ? -1 : plan.values.ownNumber));
    const std::vector<NodePlace> marks =
        plan.everyPlace ? search.places : std::vector<NodePlace>{marked.chosen.back()};
    if (!addPlaces(load.places, marks))
      return fail("Error: Two node path templates mark the same node number!", nodeTemplate);
  }
  return true;
}

// With -b, a place that would count below 0 for the lowest node ends the
// run before anything is written. Returns false then, reported.
bool checkCounting(const Plan& plan, ConfigLoad& load, std::ostream& err) {
  if (!plan.values.countUp) return true;
  std::string result;
  for (const NodePlace& place : load.places) {
    const std::string_view held = std::string_view(load.text).substr(place.pos, place.length);
    if (place.list >= 0 || countFrom(held, firstNode(plan) - plan.values.ownNumber, place.radix, false, 0, result))
      continue;
    writeLine(err, "Error: Counting up from " + std::string(held) + " on line " +
                       formatDecimal(static_cast<long long>(lineNumbersAt(load.text, {place.pos})[0])) +
                       " gives node " + formatDecimal(firstNode(plan)) + " a number below 0!");
    load.outcome = LoadOutcome::kBelowZero;
    return false;
  }
  return true;
}

}  // namespace

ConfigLoad loadConfigLines(const Plan& plan, std::ostream& out, std::ostream& err) {
  const std::string& name = plan.configName;
  ConfigLoad load;
  bool unixBreaks = false;
  if (!readSource(name, plan, load, unixBreaks, err)) return load;
  if (!plan.quiet) {
    writeLine(out, " Read " + name);
    writeLine(out, "-----");
  }
  TemplatePlaces marked;
  if (!findEveryPlace(plan.templates, plan, load, marked, err) || !checkCounting(plan, load, err)) return load;
  if (!plan.quiet)
    for (const std::string& note : notesFor(unixBreaks, marked, load, plan)) writeLine(out, note);
  load.outcome = LoadOutcome::kLoaded;
  return load;
}
