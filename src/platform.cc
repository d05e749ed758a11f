// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The host services that the standard library gives alike on every host.
#include "platform.h"
#include "platform_internal.h"

#include "dos_rules.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::filesystem::path filePath(const std::string& name) {
  return hostPath(nameAsOpened(name));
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

fs::path temporaryPath(const fs::path& target, unsigned long process, long long serial,
                       int attempt, bool shortForm) {
  std::string tail = ".cfgfan-" + std::to_string(process);
  if (shortForm) tail += "-" + std::to_string(serial);
  if (attempt > 0) tail += "-" + std::to_string(attempt);
  if (shortForm) return target.parent_path() / tail;
  fs::path path = target;
  path += tail;
  return path;
}

SourceStamp stampSource(const std::string& name) {
  SourceStamp stamp;
  const fs::path path = filePath(name);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return stamp;
  stamp.size = fs::file_size(path, ec);
  if (ec) return stamp;
  const auto changed = fs::last_write_time(path, ec);
  if (ec) return stamp;
  stamp.changed = static_cast<std::int64_t>(changed.time_since_epoch().count());
  stamp.known = true;
  return stamp;
}
