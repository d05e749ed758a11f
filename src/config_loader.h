// Loading the source node's configuration file and finding its template line.
#ifndef CFGFAN_CONFIG_LOADER_H_
#define CFGFAN_CONFIG_LOADER_H_

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

enum class LoadOutcome {
  kLoaded,
  kCannotOpen,       // the file could not be opened
  kOutOfMemory,      // the file is too large to hold
  kTemplateMissing,  // no line contains the node path template
};

struct ConfigLoad {
  LoadOutcome outcome = LoadOutcome::kCannotOpen;
  // The file's lines in order, without their line breaks.
  std::vector<std::string> lines;
  // Index in `lines` of the last line that contains the template, or npos.
  std::size_t templateIndex = std::string::npos;
};

// Reads the configuration file `name` whole, finds its template line and
// reports on the console: " Read <name>" and "-----" on `out` once the file
// is read, and on `err` the one line of whichever failure ends the load.
ConfigLoad loadConfigLines(const std::string& name,
                           const std::string& nodeTemplate, std::ostream& out,
                           std::ostream& err);

// Appends DOS text to `lines`: every CR and Ctrl-Z byte is dropped, LF alone
// ends a line and any other byte is data. `lineOpen` tells whether the last
// element still waits for its LF; it starts false and carries the state from
// one piece of the file to the next, so the pieces may split anywhere.
void appendConfigText(std::vector<std::string>& lines, bool& lineOpen,
                      std::string_view bytes);

// The lines of a whole DOS text: an empty text has none, and a line break
// after the last line adds none.
std::vector<std::string> splitConfigText(std::string_view bytes);

// Index of the last line that contains nodeTemplate, or npos when none does.
std::size_t findTemplateLine(const std::vector<std::string>& lines,
                             std::string_view nodeTemplate);

#endif  // CFGFAN_CONFIG_LOADER_H_
