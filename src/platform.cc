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

bool beginReplacement(Replacement& replacement, const NodeFolder& folder, const std::string& name,
                      const NodeFileState& old, const SourceFile& source, long long serial) {
  replacement = Replacement();
  replacement.folder = folder.handle;
  if (!replacementTarget(replacement, folder, name)) return false;
  // A node name too long to take our ending gets a short temporary name.
  bool shortName = needsShortName(replacement, folder);
  if (!openOldFile(replacement, folder, old)) return false;
  // A name of ours left by a run that was killed outright, or planted, is
  // passed over, a few times at most.
  constexpr int kAttempts = 100;
  for (int attempt = 0;; ++attempt) {
    replacement.temporary = temporaryPath(replacement.target, folder.process, serial, attempt, shortName);
    // On the list before the file is made: a signal at any moment after
    // removes it, or finds nothing yet.
    if (!takePending(replacement)) {
      replacement.temporary.clear();
      dropOldFile(replacement);
      return false;
    }
    const Making made = makeTemporary(replacement, folder, old, source);
    if (made == Making::kMade) break;
    releasePending(replacement);
    if (made == Making::kTooLong && !shortName) {
      shortName = true;
      attempt = -1;
    } else if (made != Making::kTaken || attempt == kAttempts - 1) {
      replacement.temporary.clear();
      dropOldFile(replacement);
      return false;
    }
  }
  replacement.made = true;
  const bool kept = keepAccess(replacement, folder, old, source);
  dropOldFile(replacement);
  if (!kept) abandonReplacement(replacement);
  return kept;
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
