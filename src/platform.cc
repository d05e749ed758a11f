// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The host services that the standard library gives alike on every host.
#include "platform.h"
#include "platform_internal.h"

#include "dos_rules.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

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

SourceStamp stampOf(std::uint64_t size, std::int64_t changed, std::int64_t now) {
  SourceStamp stamp;
  stamp.size = size;
  stamp.changed = changed;
  constexpr std::int64_t kSecond = 1000000000;
  if (changed % kSecond == 0) stamp.granularity = (changed / kSecond) % 2 == 0 ? 2 * kSecond : kSecond;
  stamp.age = now - changed;
  stamp.known = true;
  return stamp;
}
