#include "config_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>

#include "node_text.h"
#include "platform.h"

namespace {

constexpr char kCtrlZ = '\x1a';

// Large enough that a big file takes few reads, small enough not to matter.
constexpr std::size_t kReadSize = 256 * 1024;

// The first `c` in [p, end), or end.
const char* findByte(const char* p, const char* end, char c) {
  const void* at = std::memchr(p, c, static_cast<std::size_t>(end - p));
  return at ? static_cast<const char*>(at) : end;
}

constexpr std::string_view kLineBreak = "\r\n";

// Starts a new line unless one is open: the line break that separates it
// from the line before goes into the text first, unless it stands there.
void openLine(ConfigLines& lines, TextState& state) {
  if (state.lineOpen) return;
  if (state.pendingBreak) {
    state.pendingBreak = false;
  } else if (!lines.starts.empty()) {
    lines.text.append(kLineBreak);
  }
  lines.starts.push_back(lines.text.size());
  state.lineOpen = true;
}

// Takes the piece text[at, end) where it stands when it is DOS text already,
// as most configuration files are: every LF after a CR, every CR before an
// LF, no Ctrl-Z, and no line break missing before it. A line break after its
// last line is left pending. Returns false, changing nothing, for any other
// piece.
bool holdDosPiece(ConfigLines& lines, TextState& state, std::size_t at) {
  const char* const begin = lines.text.data() + at;
  const char* const end = lines.text.data() + lines.text.size();
  const std::size_t known = lines.starts.size();
  if (begin == end || (!state.lineOpen && !state.pendingBreak && known > 0) ||
      std::memchr(begin, kCtrlZ, static_cast<std::size_t>(end - begin)))
    return false;
  if (!state.lineOpen) lines.starts.push_back(at);
  std::size_t lfs = 0;
  for (const char* lf = begin; (lf = findByte(lf, end, '\n')) != end; ++lf, ++lfs) {
    if (lf == begin || lf[-1] != '\r') {
      lines.starts.resize(known);
      return false;
    }
    if (lf + 1 < end) lines.starts.push_back(at + static_cast<std::size_t>(lf + 1 - begin));
  }
  std::size_t crs = 0;
  for (const char* cr = begin; (cr = findByte(cr, end, '\r')) != end; ++cr) ++crs;
  if (crs != lfs) {
    lines.starts.resize(known);
    return false;
  }
  state.pendingBreak = end[-1] == '\n';
  state.lineOpen = !state.pendingBreak;
  return true;
}

// Appends any piece of DOS text byte by byte. The next LF, CR and Ctrl-Z are
// each looked for once, from where the last of its kind stood, so the bytes
// between them go into the text at once and no byte is looked at twice.
// Dropped bytes alone start no line.
void appendAnyPiece(ConfigLines& lines, TextState& state, std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  const char* lf = findByte(p, end, '\n');
  const char* cr = findByte(p, end, '\r');
  const char* ctrlZ = findByte(p, end, kCtrlZ);
  for (;;) {
    const char* stop = std::min({lf, cr, ctrlZ});
    if (stop > p) {
      openLine(lines, state);
      lines.text.append(p, static_cast<std::size_t>(stop - p));
    }
    if (stop == end) return;
    p = stop + 1;
    if (stop == lf) {
      openLine(lines, state);  // an LF ends a line, if need be an empty one
      state.lineOpen = false;
      lf = findByte(p, end, '\n');
    } else if (stop == cr) {
      cr = findByte(p, end, '\r');
    } else {
      ctrlZ = findByte(p, end, kCtrlZ);
    }
  }
}

}  // namespace

std::string_view lineAt(const ConfigLines& lines, std::size_t index) {
  const std::size_t start = lines.starts[index];
  const std::size_t end = index + 1 < lines.starts.size()
                              ? lines.starts[index + 1] - kLineBreak.size()
                              : lines.text.size();
  return std::string_view(lines.text).substr(start, end - start);
}

namespace {

// Puts the piece text[at, end), just added raw, into held form: where it
// stands when it is DOS text already, else byte by byte from `spare`.
void holdPiece(ConfigLines& lines, TextState& state, std::size_t at, std::string& spare) {
  if (holdDosPiece(lines, state, at)) return;
  spare.assign(lines.text, at, std::string::npos);
  lines.text.resize(at);
  appendAnyPiece(lines, state, spare);
}

}  // namespace

void appendConfigText(ConfigLines& lines, TextState& state, std::string_view bytes) {
  const std::size_t at = lines.text.size();
  lines.text.append(bytes);
  std::string spare;
  holdPiece(lines, state, at, spare);
}

void finishConfigText(ConfigLines& lines, TextState& state) {
  if (state.pendingBreak) lines.text.resize(lines.text.size() - kLineBreak.size());
  state = TextState();
}

ConfigLines splitConfigText(std::string_view bytes) {
  ConfigLines lines;
  TextState state;
  appendConfigText(lines, state, bytes);
  finishConfigText(lines, state);
  return lines;
}

namespace {

char foldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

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

// The first place in text[from, to) where the template stands, or npos, and
// its length there in `length`. Its first byte is looked for with memchr
// (when loose, also the other case of a letter, or the other blank), which
// is many times as fast as a loop over every byte.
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

// How much of the text is searched at a time, from its end backwards.
constexpr std::size_t kSearchStretch = 64 * 1024;

// The search of findNodePlace with one way of matching the template. Sets
// `occurs` when the template stands anywhere in the text. The text is
// searched in stretches of whole lines from its end, so that a template line
// near the end is found without reading the rest; every occurrence lies
// within one line, since the template holds no line break.
bool findNumberAfter(const ConfigLines& lines, std::string_view nodeTemplate, bool loose,
                     NodePlace& place, bool& occurs) {
  const std::string_view text = lines.text;
  std::size_t own = 0;  // the template's own trailing digits
  while (own < nodeTemplate.size() && isDigit(nodeTemplate[nodeTemplate.size() - 1 - own])) ++own;
  const auto lineStartBefore = [&](std::size_t pos) {  // the start of pos's line
    return *(std::upper_bound(lines.starts.begin(), lines.starts.end(), pos) - 1);
  };

  for (std::size_t to = text.size(); to > 0;) {
    std::size_t from = lineStartBefore(to > kSearchStretch ? to - kSearchStretch : 0);
    if (from == to) from = lineStartBefore(to - 1);
    bool found = false;
    std::size_t lineEnd = 0;  // where the line of the place found ends
    std::size_t length = 0;   // of the template where it stands
    for (std::size_t at = findTemplate(text, from, to, nodeTemplate, loose, length);
         at != std::string_view::npos;
         at = findTemplate(text, at + 1, to, nodeTemplate, loose, length)) {
      occurs = true;
      const std::size_t start = at + length - own;
      std::size_t end = at + length;
      while (end < to && isDigit(text[end])) ++end;
      // The first place with a number in a line, and of those the last line's.
      if (end == start || (found && at < lineEnd)) continue;
      found = true;
      place.pos = start;
      place.length = end - start;
      place.width = paddedWidth(text.substr(start, end - start));
      lineEnd = std::min(text.find("\r\n", end), text.size());
    }
    if (found) {
      const auto after = std::upper_bound(lines.starts.begin(), lines.starts.end(), place.pos);
      place.line = static_cast<std::size_t>(after - lines.starts.begin()) - 1;
      return true;
    }
    to = from;
  }
  return false;
}

}  // namespace

TemplateSearch findNodePlace(const ConfigLines& lines, std::string_view nodeTemplate) {
  TemplateSearch search;
  if (nodeTemplate.empty() || nodeTemplate.find_first_of("\r\n") != std::string_view::npos)
    return search;
  bool occurs = false;
  if (findNumberAfter(lines, nodeTemplate, false, search.place, occurs) ||
      findNumberAfter(lines, nodeTemplate, true, search.place, occurs)) {
    search.match = TemplateMatch::kFound;
  } else if (occurs) {
    search.match = TemplateMatch::kNoNumber;
  }
  return search;
}

bool readConfigText(std::istream& file, ConfigLines& lines) {
  // Each piece is read into the text where it goes and, when it is DOS text
  // already, stays there. A file of DOS text takes no more room once held;
  // one of LF line breaks gets a CR for each, and the text grows as it must.
  // A size that cannot be held at all is known before anything is read.
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  file.seekg(0, std::ios::beg);
  file.clear();
  std::string& text = lines.text;
  const std::size_t expected = size > 0 ? static_cast<std::size_t>(size) : 0;
  if (size > 0) {
    if (static_cast<std::uintmax_t>(size) > text.max_size()) throw std::bad_alloc();
    text.reserve(expected);
  }

  std::string piece;  // room for a piece that is not DOS text, allocated once
  TextState state;
  for (std::size_t read = 0;;) {
    // Pieces of at most the room the file's size leaves, so that the text
    // is allocated once; past that size, only if the file has grown.
    std::size_t want = std::min(kReadSize, expected > read ? expected - read : 0);
    if (want == 0) {
      if (file.peek() == std::char_traits<char>::eof()) break;
      want = kReadSize;
    }
    const std::size_t at = text.size();
    text.resize(at + want);
    file.read(text.data() + at, static_cast<std::streamsize>(want));
    const auto got = static_cast<std::size_t>(file.gcount());
    text.resize(at + got);
    read += got;
    holdPiece(lines, state, at, piece);
    // Room for the line starts of the whole file, guessed from the first
    // piece, so that a long file's list is not copied as it grows.
    if (read == got && got > 0 && expected > got)
      lines.starts.reserve(lineCount(lines) * (expected / got + 1) + 16);
    if (!file) break;
  }
  // A read that fails is not the end of the file: the stream's bad bit tells
  // the two apart.
  if (file.bad()) return false;
  finishConfigText(lines, state);
  return true;
}

ConfigLoad loadConfigLines(const std::string& name,
                           const std::vector<std::string>& templates, std::ostream& out,
                           std::ostream& err) {
  ConfigLoad load;
  bool tooLarge = false;
  std::ifstream file;
  std::string reason;
  if (!openForReading(file, name, reason)) {
    writeLine(err, "Unable to open " + name + " for reading - Cannot continue.");
    writeLine(err, "Reason: " + reason);
    load.outcome = LoadOutcome::kCannotOpen;
    return load;
  }

  try {
    if (!readConfigText(file, load.lines)) {
      reason = errorText(lastError());  // before anything else can change it
      load.lines = ConfigLines();
      writeLine(err, "Unable to read " + name + " - Cannot continue.");
      writeLine(err, "Reason: " + reason);
      load.outcome = LoadOutcome::kReadError;
      return load;
    }
  } catch (const std::bad_alloc&) {
    tooLarge = true;
  } catch (const std::length_error&) {
    tooLarge = true;
  }
  if (tooLarge) {
    load.lines = ConfigLines();  // give the memory back first
    writeLine(err, "Not enough memory to read " + name + " - Cannot continue.");
    load.outcome = LoadOutcome::kOutOfMemory;
    return load;
  }
  file.close();

  writeLine(out, " Read " + name);
  writeLine(out, "-----");

  // Every template's place, checked in the order given: the first that
  // fails is named when there are several; then no two may overlap.
  const auto fail = [&](const std::string& error, const std::string& nodeTemplate) {
    writeLine(err, error);
    if (templates.size() > 1) writeLine(err, "Specified: " + nodeTemplate);
    load.outcome = LoadOutcome::kTemplateMissing;
  };
  for (const std::string& nodeTemplate : templates) {
    const TemplateSearch search = findNodePlace(load.lines, nodeTemplate);
    if (search.match == TemplateMatch::kNotFound) {
      fail("Error: The node path template was not found in the file!", nodeTemplate);
      return load;
    }
    if (search.match == TemplateMatch::kNoNumber) {
      fail("Error: No node number follows the node path template in the file!", nodeTemplate);
      return load;
    }
    load.places.push_back(search.place);
  }
  for (std::size_t later = 1; later < load.places.size(); ++later) {
    const NodePlace& b = load.places[later];
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      const NodePlace& a = load.places[earlier];
      if (a.pos < b.pos + b.length && b.pos < a.pos + a.length) {
        fail("Error: Two node path templates mark the same node number!", templates[later]);
        return load;
      }
    }
  }
  std::sort(load.places.begin(), load.places.end(),
            [](const NodePlace& a, const NodePlace& b) { return a.pos < b.pos; });
  load.outcome = LoadOutcome::kLoaded;
  return load;
}
