#include "config_loader.h"

#include <fstream>
#include <new>

#include "platform.h"

namespace {

constexpr char kCtrlZ = '\x1a';

// Large enough that a big file takes few reads, small enough not to matter.
constexpr std::size_t kReadSize = 256 * 1024;

}  // namespace

void appendConfigText(std::vector<std::string>& lines, bool& lineOpen,
                      std::string_view bytes) {
  // Copies each stretch of data between two dropped or breaking bytes at
  // once; a line starts with the first byte kept after a break.
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    const bool atEnd = i == bytes.size();
    const char c = atEnd ? '\0' : bytes[i];
    if (!atEnd && c != '\n' && c != '\r' && c != kCtrlZ) continue;
    if (i > start || c == '\n') {
      if (!lineOpen) {
        lines.emplace_back();
        lineOpen = true;
      }
      lines.back().append(bytes.substr(start, i - start));
    }
    if (c == '\n' && !atEnd) lineOpen = false;
    start = i + 1;
  }
}

std::vector<std::string> splitConfigText(std::string_view bytes) {
  std::vector<std::string> lines;
  bool lineOpen = false;
  appendConfigText(lines, lineOpen, bytes);
  return lines;
}

std::size_t findTemplateLine(const std::vector<std::string>& lines,
                             std::string_view nodeTemplate) {
  for (std::size_t i = lines.size(); i > 0; --i)
    if (lines[i - 1].find(nodeTemplate) != std::string::npos) return i - 1;
  return std::string::npos;
}

ConfigLoad loadConfigLines(const std::string& name,
                           const std::string& nodeTemplate, std::ostream& out,
                           std::ostream& err) {
  ConfigLoad load;
  std::ifstream file;
  if (!openForReading(file, name)) {
    writeLine(err, "Unable to open " + name + " for reading - Cannot continue.");
    load.outcome = LoadOutcome::kCannotOpen;
    return load;
  }

  try {
    std::string buffer(kReadSize, '\0');
    bool lineOpen = false;
    // A read error ends the text where it stands, as the end of the file does.
    while (file) {
      file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      const auto got = static_cast<std::size_t>(file.gcount());
      if (got == 0) break;
      appendConfigText(load.lines, lineOpen, std::string_view(buffer.data(), got));
    }
  } catch (const std::bad_alloc&) {
    std::vector<std::string>().swap(load.lines);  // give the memory back first
    writeLine(err, "Not enough memory to read " + name + " - Cannot continue.");
    load.outcome = LoadOutcome::kOutOfMemory;
    return load;
  }
  file.close();

  writeLine(out, " Read " + name);
  writeLine(out, "-----");
  load.templateIndex = findTemplateLine(load.lines, nodeTemplate);
  if (load.templateIndex == std::string::npos) {
    writeLine(err, "Error: The node path template was not found in the file!");
    load.outcome = LoadOutcome::kTemplateMissing;
    return load;
  }
  load.outcome = LoadOutcome::kLoaded;
  return load;
}
