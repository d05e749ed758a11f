// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "refusal.h"

#include <algorithm>
#include <cstddef>

#include "console.h"
#include "platform.h"

std::string refusalText(const Refused& refused) {
  if (refused.why == Refusal::kHostError) return errorText(refused.error);
  // cfgfan's own words, in the order of the kinds.
  static constexpr const char* kWords[] = {"", "",
                                           kReadOnlyFile, kFolderInTheWay,
                                           kNotRegularFile, kImmutableFile,
                                           kStickyFolder, kOtherUsersFile,
                                           kImmutableFolder, kUnsafeLink,
                                           kOtherNames, kGroupNotKept,
                                           kFolderOfAnother, kHiddenFile};
  static_assert(sizeof kWords / sizeof kWords[0] == static_cast<std::size_t>(Refusal::kNotTheirs) + 1,
                "a word for every kind of refusal");
  return kWords[static_cast<std::size_t>(refused.why)];
}

bool mayWrite(const FolderWriters& folder, std::int64_t user) {
  if (user == 0) return false;
  if (user == folder.owner || folder.everyoneWrites) return true;
  if (folder.groupWrites && userIsInGroup(user, folder.group)) return true;
  if (std::find(folder.users.begin(), folder.users.end(), user) != folder.users.end()) return true;
  for (const std::int64_t group : folder.groups)
    if (userIsInGroup(user, group)) return true;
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

Refused decideNodeFile(const NodeFolder& folder, const NodeFileState& file) {
  if (folder.refusal) return folder.refusal;
  if (file.lookError != 0) return hostRefusal(file.lookError);
  if (file.kind == FileKind::kFolder) return {Refusal::kFolderAtName};
  if (file.kind == FileKind::kOther) return {Refusal::kNotRegular};
  // A link is replaced and what it leads to kept; but a link to a file the
  // runner may not write is left alone all the same, as that file would be.
  const bool regular = file.kind == FileKind::kRegular;
  const bool aFile = regular || (file.kind == FileKind::kLink && file.target == FileKind::kRegular);
  if (aFile && file.readOnly) return {Refusal::kFileReadOnly};
  if (regular && file.immutable) return {Refusal::kFileImmutable};
  if (aFile && file.writeError != 0) return hostRefusal(file.writeError);
  if (regular && file.names > 1 && othersMayWrite(folder.writers, folder.runner)) return {Refusal::kHasOtherNames};
  // In a sticky folder only the file's owner, the folder's and root may
  // rename over it.
  if (folder.stickyForOthers && file.kind != FileKind::kNothing && file.entryOwner != folder.runner)
    return {Refusal::kStickyEntry};
  // Replaced, it would become the runner's.
  const bool keptByHand = regular && folder.ownersKnown && !folder.givesAway;
  if (keptByHand && file.owner != folder.runner) return {Refusal::kOthersFile};
  if (keptByHand && file.group != folder.newFileGroup &&
      std::find(folder.runnerGroups.begin(), folder.runnerGroups.end(), file.group) == folder.runnerGroups.end())
    return {Refusal::kOthersGroup};
  // Mounted there: no rename replaces it.
  if (regular && file.mountedError != 0) return hostRefusal(file.mountedError);
  return {};
}

NodeFileState inspectNodeFile(const NodeFolder& folder, const std::string& name) {
  if (folder.refusal) {
    // Nothing in a refused folder is looked at.
    NodeFileState state;
    state.refusal = folder.refusal;
    state.folderRefused = true;
    return state;
  }
  NodeFileState state = lookAtNodeFile(folder, name);
  state.refusal = decideNodeFile(folder, state);
  state.keepsPrivileges = !othersMayWrite(folder.writers, folder.runner);
  return state;
}
