// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "folder_writers.h"

#include <algorithm>

namespace {

bool inGroup(const FolderWriters& folder, std::int64_t user, std::int64_t group) {
  return folder.inGroup != nullptr && folder.inGroup(user, group);
}

}  // namespace

bool mayWrite(const FolderWriters& folder, std::int64_t user) {
  if (user == 0) return false;
  if (user == folder.owner || folder.everyoneWrites) return true;
  if (folder.groupWrites && inGroup(folder, user, folder.group)) return true;
  if (std::find(folder.users.begin(), folder.users.end(), user) != folder.users.end()) return true;
  for (const std::int64_t group : folder.groups)
    if (inGroup(folder, user, group)) return true;
  return false;
}

bool othersMayWrite(const FolderWriters& folder, std::int64_t runner) {
  const auto other = [runner](std::int64_t user) { return user != runner && user != 0 && user >= 0; };
  if (folder.everyoneWrites || folder.groupWrites || !folder.groups.empty()) return true;
  return other(folder.owner) || std::any_of(folder.users.begin(), folder.users.end(), other);
}

Refused stepRefusal(const FolderWriters& from, std::int64_t entryOwner, std::int64_t runner) {
  if (!othersMayWrite(from, runner)) return {};
  const auto ours = [runner](std::int64_t user) { return user == runner || user == 0; };
  if (from.sticky && ours(entryOwner) && ours(from.owner)) return {};
  if (mayWrite(from, entryOwner)) return {};
  return {Refusal::kStepOut};
}

bool linkBinds(const FolderWriters& folder, std::int64_t linkOwner, std::int64_t runner) {
  const bool ours = linkOwner == 0 || linkOwner == runner;
  return othersMayWrite(folder, runner) && !(folder.sticky && ours);
}

bool passableFor(const FolderWriters& boundTo, std::int64_t owner, std::uint32_t mode, bool hasAcl, bool reading) {
  constexpr std::uint32_t kGroupAndOthersSearch = 011;
  return mayWrite(boundTo, owner) || (reading && (mode & kGroupAndOthersSearch) == kGroupAndOthersSearch && !hasAcl);
}

bool readableFor(const FolderWriters& writers, std::int64_t owner, std::uint32_t mode, bool hasAcl) {
  constexpr std::uint32_t kGroupAndOthersRead = 044;
  return mayWrite(writers, owner) || ((mode & kGroupAndOthersRead) == kGroupAndOthersRead && !hasAcl);
}

