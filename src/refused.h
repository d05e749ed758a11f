// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Why a node folder, or a node file in it, may not be written, and who may
// write a folder: the facts the host finds and the decisions
// (folder_writers.h, refusal.h) share. A refusal is a kind and, for the
// host's own reasons, its error
// code: decisions compare those, never the words of a message, so that a
// reworded "Reason:" line never changes what a run does.
#ifndef CFGFAN_REFUSED_H_
#define CFGFAN_REFUSED_H_

#include <cstdint>
#include <string>
#include <vector>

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
  // The host's test of whether a user is in a group; none known without.
  bool (*inGroup)(std::int64_t user, std::int64_t group) = nullptr;
};

#endif  // CFGFAN_REFUSED_H_
