// The host services that the standard library gives alike on every host.
#include "platform.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// DOS ignores blanks in front of a file name; so do we.
std::string withoutLeadingBlanks(const std::string& name) {
  const std::size_t start = name.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : name.substr(start);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string_view skipProgramName(std::string_view commandLine) {
  std::size_t i = 0;
  if (!commandLine.empty() && commandLine[0] == '"') {
    const std::size_t close = commandLine.find('"', 1);
    i = close == std::string_view::npos ? commandLine.size() : close + 1;
  }
  while (i < commandLine.size() && !isBlank(commandLine[i])) ++i;
  return commandLine.substr(i);
}

std::vector<std::string> splitCommandTail(std::string_view tail) {
  std::vector<std::string> args;
  std::string word;
  bool inWord = false, quoting = false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    if (isBlank(c) && !quoting) {
      if (inWord) args.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '"') {
      quoting = !quoting;
    } else if (c == '\\' && i + 1 < tail.size() && tail[i + 1] == '"') {
      // The backslash goes; the quote is taken literally here, or acts as a
      // quote in the next pass when another backslash stands before.
      if (i == 0 || tail[i - 1] != '\\') {
        word.push_back('"');
        ++i;
      }
    } else {
      word.push_back(c);
    }
  }
  if (inWord) args.push_back(word);
  return args;
}

namespace {

// Where a stream keeps the error of its first lost line, in its own words
// of storage (std::ios_base::iword).
int reportErrorSlot() {
  static const int slot = std::ios_base::xalloc();
  return slot;
}

}  // namespace

void writeLine(std::ostream& stream, std::string_view text) {
  if (!stream) return;  // a line lost already; the first one's error is kept
  // One write per line keeps a line whole even on an unbuffered stream.
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  stream.write(line.data(), static_cast<std::streamsize>(line.size()));
  stream.flush();
  if (!stream) {
    const int error = lastError();
    stream.iword(reportErrorSlot()) = error != 0 ? error : -1;
  }
}

int reportError(std::ostream& stream) {
  return static_cast<int>(stream.iword(reportErrorSlot()));
}

std::filesystem::path filePath(const std::string& name) {
  return hostPath(withoutLeadingBlanks(name));
}

bool openForReading(std::ifstream& file, const std::string& name, std::string& reason) {
  const fs::path path = filePath(name);
  std::error_code ec;
  // A directory can be opened for reading on some hosts; it is no file.
  if (fs::is_directory(path, ec)) {
    reason = folderAsFileText();
    return false;
  }
  file.open(path, std::ios::in | std::ios::binary);
  if (!file.is_open()) reason = errorText(lastError());
  return file.is_open();
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

fs::path temporaryPath(const fs::path& target, unsigned long process, int attempt,
                       bool shortForm) {
  std::string tail = ".cfgfan-" + std::to_string(process);
  if (attempt > 0) tail += "-" + std::to_string(attempt);
  if (shortForm) return target.parent_path() / tail;
  fs::path path = target;
  path += tail;
  return path;
}
