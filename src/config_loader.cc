// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "config_loader.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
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

}  // namespace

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

bool readConfigText(std::uint64_t size, const ReadSome& read, std::string& text) {
  // The whole file at once, into room of its size and a byte more, which
  // the next read, the one that finds the end, takes; a size that cannot be
  // held at all is known before anything is read. A file that grows
  // meanwhile is read on in pieces.
  text.clear();
  if (size >= text.max_size()) throw std::bad_alloc();
  text.reserve(static_cast<std::size_t>(size) + 1);
  adviseLargeBuffer(text.data(), text.capacity());
  // One that grows past any configuration's size is read no further: it
  // changed while it was read.
  while (text.size() <= kLargestConfiguration) {
    if (text.size() == text.capacity()) text.reserve(text.size() + kReadSize);
    const std::size_t at = text.size();
    text.resize(text.capacity());
    const long long some = read(text.data() + at, text.size() - at);
    text.resize(at + static_cast<std::size_t>(std::max(some, 0LL)));
    if (some < 0) return false;  // a read that fails is not the end of the file
    if (some == 0) break;
  }
  return true;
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

SizeRefusal sizeRefusal(const SourceFile& source) {
  if (source.size > kLargestConfiguration) return SizeRefusal::kTooLarge;
  constexpr std::uint64_t kSparseFrom = std::uint64_t{1} << 20;
  if (source.size > kSparseFrom && source.allocated < source.size / 8) return SizeRefusal::kSparse;
  return SizeRefusal::kNone;
}

namespace {

// Whether an open configuration file that did not change while it was read
// (`stamp` before and after) stands still: one changed a moment before may
// be in the middle of being written by a program that paused (or on another
// machine of a share, whose change the cache hides for a while), and is
// looked at again after a pause long enough for such a write to go on.
bool standsStill(const NodeReading& file, const SourceStamp& stamp) {
  // The pause counts from the latest the change may have been: a time
  // shown in whole seconds may stand for any moment of the second after.
  const std::chrono::nanoseconds still = std::chrono::milliseconds(100) + std::chrono::nanoseconds(stamp.granularity);
  const std::chrono::nanoseconds age(stamp.age);
  if (age >= still) return true;
  // A change time ahead of the clock (another machine's) waits the pause once.
  std::this_thread::sleep_for(age < std::chrono::nanoseconds(0) ? still : still - age);
  return stampOpenFile(file) == stamp;
}

// Opens the configuration file, unless it is larger than one may be. Returns
// false, said on `err`, where it cannot be opened or is too large.
bool openSource(NodeReading& file, const std::string& name, ConfigLoad& load, std::ostream& err) {
  Refused refusal;
  std::string reason;
  const bool opened = openForReading(name, refusal, load.source, file);
  if (!opened) reason = refusalText(refusal);
  const SizeRefusal size = opened ? sizeRefusal(load.source) : SizeRefusal::kNone;
  if (size != SizeRefusal::kNone) reason = size == SizeRefusal::kTooLarge ? kSourceTooLarge : kSourceSparse;
  if (opened && size == SizeRefusal::kNone) return true;
  closeNodeFileForReading(file);
  warn(err, "Unable to open " + name + " for reading - Cannot continue.", reason);
  load.outcome = LoadOutcome::kCannotOpen;
  return false;
}

// Whether the file read is a binary one that DOS text would break: NUL
// bytes, without -k. A door's binary records hold CR and Ctrl-Z bytes that
// the text would drop or add, and every node's file would be broken. Then
// it is refused, said on `err`, with load.outcome set.
bool isBinary(const std::string& name, const Plan& plan, ConfigLoad& load, std::ostream& err) {
  if (plan.form != TextForm::kDos || load.text.find('\0') == std::string::npos) return false;
  load.text = std::string();
  warn(err, "Unable to read " + name + " as text - Cannot continue.", kSourceBinary);
  writeLine(err, "Give -k to keep every byte of it, changing only the numbers after the templates.");
  load.outcome = LoadOutcome::kBinary;
  return true;
}

// Reads the open configuration file whole into load.text, as it stands, so
// that its line breaks can be told. Returns false, said on `err` with
// load.outcome set, where a read fails; sets `tooLarge` where the file
// cannot be held.
bool readOpenSource(NodeReading& file, const std::string& name, ConfigLoad& load, bool& tooLarge,
                    std::ostream& err) {
  const ReadSome read = [&file](char* into, std::size_t size) { return readNodeFile(file, into, size); };
  try {
    if (readConfigText(load.source.size, read, load.text)) return true;
    load.text = std::string();
    warn(err, "Unable to read " + name + " - Cannot continue.", refusalText(file.refusal));
    load.outcome = LoadOutcome::kReadError;
    return false;
  } catch (const std::bad_alloc&) {
    tooLarge = true;
  } catch (const std::length_error&) {
    tooLarge = true;
  }
  return true;
}

// Reads the configuration file whole into load.text, in the plan's form,
// and tells whether it had Unix line breaks. A file that changes while it
// is read (a program writing it in place), or was changed a moment before
// and changes again, is read again, a few times at most: a copy of half of
// it must never become every node's file. What is asked is the file opened:
// one an editor saves beside it and renames over its name meanwhile leaves
// the file being read whole.
// Returns false, with the failure reported and load.outcome set, when it
// cannot be read whole or held, or is a binary file (without -k).
bool readSource(const std::string& name, const Plan& plan, ConfigLoad& load, bool& unixBreaks,
                std::ostream& err) {
  constexpr int kReads = 3;
  bool tooLarge = false;
  for (int attempt = 1;; ++attempt) {
    NodeReading file;
    if (!openSource(file, name, load, err)) return false;
    const SourceStamp before = stampOpenFile(file);
    const bool read = readOpenSource(file, name, load, tooLarge, err);
    const bool checked = read && !tooLarge && before.known;
    const SourceStamp after = checked ? stampOpenFile(file) : SourceStamp();
    const bool whole = read && (!checked || (after == before && standsStill(file, after)));
    closeNodeFileForReading(file);
    if (!read) return false;
    if (whole) break;
    if (attempt == kReads) {
      load.text = std::string();
      warn(err, "Unable to read " + name + " completely - Cannot continue.", kSourceChanged);
      load.outcome = LoadOutcome::kReadError;
      return false;
    }
  }
  if (!tooLarge && isBinary(name, plan, load, err)) return false;
  if (!tooLarge) {
    try {
      unixBreaks = plan.form == TextForm::kDos && load.text.find('\n') != std::string::npos &&
                   load.text.find('\r') == std::string::npos;
      if (plan.mode == Mode::kCheck && plan.form == TextForm::kDos) load.breaks = sourceBreaksOf(load.text);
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
  warnOfDosNames(plan, err);
  load.outcome = LoadOutcome::kLoaded;
  return load;
}
