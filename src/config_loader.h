// Loading the source node's configuration file and finding its template line.
#ifndef CFGFAN_CONFIG_LOADER_H_
#define CFGFAN_CONFIG_LOADER_H_

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// The lines of a configuration file in order, without their line breaks.
// They are held as one text in the form every node file takes, the lines
// joined by CR LF with no line break after the last, so that a node's file
// is this text with one number changed; `starts` tells where each line
// begins. An empty list and a list of one empty line both have an empty text.
struct ConfigLines {
  std::string text;
  std::vector<std::size_t> starts;
};

// The number of lines.
inline std::size_t lineCount(const ConfigLines& lines) { return lines.starts.size(); }

// Line `index` (below lineCount) without its line break.
std::string_view lineAt(const ConfigLines& lines, std::size_t index);

enum class LoadOutcome {
  kLoaded,
  kCannotOpen,       // the file could not be opened
  kReadError,        // a read failed before the end of the file
  kOutOfMemory,      // the file is too large to hold
  kTemplateMissing,  // a template marks no node number, or two the same
};

// Where a node path template marks the node number: `length` digits from
// `pos` in the held text, in line `line`.
struct NodePlace {
  std::size_t line = 0;
  std::size_t pos = 0;
  std::size_t length = 0;
  std::size_t width = 0;  // paddedWidth of its digits, kept with -z
};

struct ConfigLoad {
  LoadOutcome outcome = LoadOutcome::kCannotOpen;
  ConfigLines lines;
  // Once loaded: the place of every template's node number, in file order.
  std::vector<NodePlace> places;
};

// Reads the configuration file `name` whole, finds each template's node
// number (findNodePlace) and
// reports on the console: " Read <name>" and "-----" on `out` once the file
// is read whole, and on `err` the one line of whichever failure ends the
// load (a file that cannot be read whole is never taken as read).
ConfigLoad loadConfigLines(const std::string& name,
                           const std::vector<std::string>& templates, std::ostream& out,
                           std::ostream& err);

// Reads a whole opened configuration file into `lines`. Returns false when a
// read fails before the end of the file; throws std::bad_alloc when the file
// is too large to hold.
bool readConfigText(std::istream& file, ConfigLines& lines);

// Where the reading of a DOS text stands between two of its pieces.
struct TextState {
  bool lineOpen = false;      // the last line still waits for its LF
  bool pendingBreak = false;  // the text ends with the line break of a closed line
};

// Appends a piece of DOS text to `lines`: every CR and Ctrl-Z byte is
// dropped, LF alone ends a line and any other byte is data. `state` starts
// empty and carries what one piece leaves to the next, so the pieces may
// split anywhere; finishConfigText ends the text after the last.
void appendConfigText(ConfigLines& lines, TextState& state, std::string_view bytes);

// Ends the text read with appendConfigText: held text has no line break
// after its last line.
void finishConfigText(ConfigLines& lines, TextState& state);

// The lines of a whole DOS text: an empty text has none, and a line break
// after the last line adds none.
ConfigLines splitConfigText(std::string_view bytes);

enum class TemplateMatch {
  kFound,
  kNoNumber,  // the template stands in the text, but never before a number
  kNotFound,  // the template does not stand in the text, in any letter case
};

struct TemplateSearch {
  TemplateMatch match = TemplateMatch::kNotFound;
  NodePlace place;  // when found
};

// Finds the node number that a template marks: the template's own trailing
// digits with the digits that follow it, in the last line where the template
// stands directly before such a number, at the first such place in that
// line. The template is looked for as typed and, only when that finds no
// number, loosely: with the letters A-Z and a-z matched regardless of case,
// and each run of blanks (spaces and tabs) in it matching any run of one or
// more blanks in the text. An empty template, or one holding a line break,
// is never found.
TemplateSearch findNodePlace(const ConfigLines& lines, std::string_view nodeTemplate);

#endif  // CFGFAN_CONFIG_LOADER_H_
