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

fs::path temporaryPath(const fs::path& target, unsigned long process, int attempt,
                       bool shortForm) {
  std::string tail = ".cfgfan-" + std::to_string(process);
  if (attempt > 0) tail += "-" + std::to_string(attempt);
  if (shortForm) return target.parent_path() / tail;
  fs::path path = target;
  path += tail;
  return path;
}
