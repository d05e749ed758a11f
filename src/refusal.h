// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Why a node folder, or a node file in it, may not be written. A refusal is
// a kind and, for the host's own reasons, its error code: decisions compare
// those, never the words of a message, so that a reworded "Reason:" line
// never changes what a run does.
#ifndef CFGFAN_REFUSAL_H_
#define CFGFAN_REFUSAL_H_

#include <string>

enum class Refusal {
  kNone,
  kHostError,        // the host's error code says why
  kFileReadOnly,     // nobody may write the file
  kFolderAtName,     // a folder has the node file's name
  kNotRegular,       // a FIFO, device or socket has it
  kFileImmutable,    // immutable or append-only
  kStickyEntry,      // a sticky folder keeps another user's file
  kOthersFile,       // another user's file, which the runner could not give back
  kFolderImmutable,  // the folder is immutable or append-only
  kLinkOut,          // a link on the way leads out of another user's folder
  kHasOtherNames,    // the file has other names, in a folder another user may write
  kOthersGroup,      // its group is one the runner could not give the new file
  kStepOut,          // a folder on the way belongs to another user than those who may write its folder
  kNotTheirs,        // a link or another name leads to a file the folder's other writers may not read
};

struct Refused {
  Refusal why = Refusal::kNone;
  int error = 0;  // with kHostError: errno on POSIX, GetLastError on Windows

  explicit operator bool() const { return why != Refusal::kNone; }
  bool operator==(const Refused& other) const { return why == other.why && error == other.error; }
  bool operator!=(const Refused& other) const { return !(*this == other); }
};

// The refusal for a host error code; none for 0.
inline Refused hostRefusal(int code) { return code == 0 ? Refused() : Refused{Refusal::kHostError, code}; }

// The words of a refusal's "Reason:" line; empty for none.
std::string refusalText(const Refused& refused);

#include <cstdint>
#include <vector>

struct NodeFolder;
struct NodeFileState;

// Who may write in a folder, as the host finds it: its owner (who may
// always give themselves the right), its group and everyone where its mode
// (with an ACL, its mask and owning group's entry) says so, and the users
// and groups its ACL names with the right. Whether it is sticky: then only
// an entry's owner, the folder's and root may rename the entry.
struct FolderWriters {
  std::int64_t owner = -1, group = -1;
  bool groupWrites = false, everyoneWrites = false, sticky = false;
  std::vector<std::int64_t> users, groups;
  bool hasAcl = false;  // an ACL may say more of who may search and read it
};

// Whether `user` (not root) may write in the folder.
bool mayWrite(const FolderWriters& folder, std::int64_t user);

// Whether anyone but `runner` and root may write in the folder.
bool othersMayWrite(const FolderWriters& folder, std::int64_t runner);

// Whether a walk may step from a folder into an entry of it (a folder, or a
// link there) owned by `entryOwner`: where others may write the folder, only
// into one of theirs, since they may have renamed it into its place; in a
// sticky folder also into one of the runner's or root's, where the folder is
// theirs. Returns the refusal, or none.
Refused stepRefusal(const FolderWriters& from, std::int64_t entryOwner, std::int64_t runner);

// Decides, from what the host found at a node file's name (lookAtNodeFile),
// whether the file may be replaced, in one order on every host: the
// folder's refusal first; a look that failed; a folder, FIFO or device at
// the name; a file nobody may write (also through a link); immutable or
// append-only; one the runner may not write; another user's entry in a
// sticky folder; a file with other names in a folder another user may
// write (replacing it would give root's copy of what another name may be
// to that user); another user's file that the runner could not give back,
// or one whose group it could not; something mounted there. Returns none where it may.
Refused decideNodeFile(const NodeFolder& folder, const NodeFileState& file);

// Looks at a node file's name in its folder (openNodeFolder of its
// folderOf) without opening anything there for writing, and decides whether
// it may be replaced (`refusal`, the same for a dry run and a real run).
NodeFileState inspectNodeFile(const NodeFolder& folder, const std::string& name);

#endif  // CFGFAN_REFUSAL_H_
