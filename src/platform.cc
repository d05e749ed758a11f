// The host services that the standard library gives alike on every host.
#include "platform.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// DOS ignores blanks in front of a file name; so do we.
fs::path hostPath(const std::string& name) {
  const std::size_t start = name.find_first_not_of(' ');
  return fs::path(start == std::string::npos ? std::string() : name.substr(start));
}

}  // namespace

void writeLine(std::ostream& stream, std::string_view text) {
  // One write per line keeps a line whole even on an unbuffered stream.
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  stream.write(line.data(), static_cast<std::streamsize>(line.size()));
  stream.flush();
}

bool openForReading(std::ifstream& file, const std::string& name) {
  const fs::path path = hostPath(name);
  std::error_code ec;
  // A directory can be opened for reading on some hosts; it is no file.
  if (fs::is_directory(path, ec)) return false;
  file.open(path, std::ios::in | std::ios::binary);
  return file.is_open();
}

bool openForWriting(std::ofstream& file, const std::string& name) {
  const fs::path path = hostPath(name);
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (fs::exists(status)) {
    const fs::perms writable =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((status.permissions() & writable) == fs::perms::none) return false;
  }
  file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  return file.is_open();
}
