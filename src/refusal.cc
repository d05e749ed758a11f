// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "refusal.h"

#include "console.h"
#include "platform.h"

std::string refusalText(const Refused& refused) {
  switch (refused.why) {
    case Refusal::kNone:
      return "";
    case Refusal::kHostError:
      return errorText(refused.error);
    case Refusal::kFileReadOnly:
      return kReadOnlyFile;
    case Refusal::kFolderAtName:
      return kFolderInTheWay;
    case Refusal::kNotRegular:
      return kNotRegularFile;
    case Refusal::kFileImmutable:
      return kImmutableFile;
    case Refusal::kStickyEntry:
      return kStickyFolder;
    case Refusal::kOthersFile:
      return kOtherUsersFile;
    case Refusal::kFolderImmutable:
      return kImmutableFolder;
    case Refusal::kLinkOut:
      return kUnsafeLink;
  }
  return "";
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
  // In a sticky folder only the file's owner, the folder's and root may
  // rename over it.
  if (folder.stickyForOthers && file.kind != FileKind::kNothing && file.entryOwner != folder.runner)
    return {Refusal::kStickyEntry};
  // Replaced, it would become the runner's.
  if (regular && !folder.givesAway && file.owner != folder.runner) return {Refusal::kOthersFile};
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
  return state;
}
