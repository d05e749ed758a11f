// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The host services that the standard library gives alike on every host.
#include "platform.h"
#include "platform_internal.h"

#include "dos_rules.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::filesystem::path filePath(const std::string& name) {
  return hostPath(nameAsOpened(name));
}

std::string folderOf(const std::string& name) {
  const std::size_t last = name.find_last_of(kFolderSeparators);
  return last == std::string::npos ? std::string() : name.substr(0, last + 1);
}

bool isFolderSeparator(char c) {
  return c != '\0' && std::strchr(kFolderSeparators, c) != nullptr;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volume == b.volume && a.index == b.index;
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
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(changed.time_since_epoch()).count();
  constexpr std::int64_t kSecond = 1000000000;
  if (nanoseconds % kSecond == 0) stamp.granularity = (nanoseconds / kSecond) % 2 == 0 ? 2 * kSecond : kSecond;
  stamp.age = static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(fs::file_time_type::clock::now() - changed).count());
  stamp.known = true;
  return stamp;
}
