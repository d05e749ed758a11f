// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "refusal.h"

#include <algorithm>
#include <cstddef>

#include "folder_writers.h"
#include "platform.h"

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
