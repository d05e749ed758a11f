// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// POSIX hosts (Linux: statx, sync_file_range): the shell has split the
// command line already. Each node folder is opened once, part by part, and
// every look, new file, rename, removal and sync in it is made relative to
// that open folder, so that a name swapped for a link meanwhile never sends
// a step elsewhere. The new file gets the old one's owner, mode, ACL and
// extended attributes, read from the old file itself, before its first byte;
// and every signal that would end the process removes every temporary file
// still pending.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstring>
#include <limits>

#include "console.h"
#include "dos_rules.h"
#include "platform.h"
#include "platform_internal.h"

namespace fs = std::filesystem;

namespace {

// The temporary files that may exist, for the signal handler: each slot
// holds nullptr or a name of our own allocation, relative to the open folder
// in the slot beside it, that stays unchanged until the slot is cleared; the
// name is freed only after that. The folder is set before the name and the
// name cleared first, so the handler never pairs a name with another
// folder. At worst the handler removes a name that no longer exists, or a
// file that a run killed outright left under this process's name.
std::atomic<int> gPendingFolder[kMaxPendingReplacements];
std::atomic<const char*> gPending[kMaxPendingReplacements];
static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler must read the names without a lock");

void removeEveryPending() {
  for (std::size_t i = 0; i < kMaxPendingReplacements; ++i)
    if (const char* temporary = gPending[i].load()) unlinkat(gPendingFolder[i].load(), temporary, 0);
}

extern "C" void removePendingAndRaise(int signal) {
  removeEveryPending();
  // The signal stays blocked until the handler returns; then it ends the
  // process with the default action, as if no handler had been there.
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// Puts a name in a folder on the list; returns its slot, or -1 when the
// list is full.
int takeSlot(int folder, const fs::path& name) {
  for (std::size_t i = 0; i < kMaxPendingReplacements; ++i) {
    if (gPending[i].load() != nullptr) continue;
    const std::string& text = name.native();
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    gPendingFolder[i].store(folder);
    gPending[i].store(copy);
    return static_cast<int>(i);
  }
  return -1;
}

void releaseSlot(int& slot) {
  if (slot < 0) return;
  const char* name = gPending[slot].load();
  gPending[slot].store(nullptr);
  delete[] name;
  slot = -1;
}

FileIdentity identityOf(const struct stat& st) {
  FileIdentity id;
  id.known = true;
  id.volume = static_cast<std::uint64_t>(st.st_dev);
  id.index = static_cast<std::uint64_t>(st.st_ino);
  return id;
}

bool nobodyMayWrite(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// The reason of the call that just failed; returns false for the caller.
bool fail(std::string& reason) {
  reason = errorText(errno);
  return false;
}

// The same, with the step that failed.
bool failIn(std::string& reason, const char* step) {
  reason = inStep(errorText(errno), step);
  return false;
}

// The same, as a refusal.
bool refuse(Refused& refusal) {
  refusal = hostRefusal(errno);
  return false;
}

// Calls that an interrupted system call makes fail are made again.
template <typename Call>
auto retried(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

int closeOnce(int fd) {
  // On Linux a close interrupted by a signal has closed the descriptor all
  // the same: it is never closed again.
  const int result = close(fd);
  return result != 0 && errno == EINTR ? 0 : result;
}

void removeTemporary(Replacement& replacement) {
  // One that stays is named to the sysop, who can remove it.
  if (unlinkat(static_cast<int>(replacement.folder), replacement.temporary.c_str(), 0) != 0 && errno != ENOENT) {
    replacement.leftBehind = replacement.temporary.native();
    replacement.leftBehindReason = errorText(errno);
  }
  releaseSlot(replacement.slot);
  replacement.temporary.clear();
}

// The extended attributes that hold a file's ACL (POSIX, and NFSv4's as a
// kernel NFS client shows it), a folder's default ACL, and a file's
// capability.
constexpr char kAclAttribute[] = "system.posix_acl_access";
constexpr char kDefaultAclAttribute[] = "system.posix_acl_default";
constexpr char kNfs4AclAttribute[] = "system.nfs4_acl";
constexpr char kCapabilityAttribute[] = "security.capability";

// The old node file itself, opened without following a link: for reading
// where the runner may (its attributes are then read through the
// descriptor), else with O_PATH, which xattr calls take only by the name
// /proc gives the descriptor.
struct OldFile {
  int fd = -1;
  std::string byName;  // empty when the descriptor serves
  // A share's calls may be interrupted: made again.
  ssize_t list(char* names, std::size_t size) const {
    return retried([&] { return byName.empty() ? flistxattr(fd, names, size) : listxattr(byName.c_str(), names, size); });
  }
  ssize_t get(const char* name, void* value, std::size_t size) const {
    return retried([&] {
      return byName.empty() ? fgetxattr(fd, name, value, size) : getxattr(byName.c_str(), name, value, size);
    });
  }
};

OldFile oldFileOf(const Replacement& replacement) {
  OldFile old;
  old.fd = static_cast<int>(replacement.oldHandle);
  if (replacement.oldOnlyLooked) old.byName = "/proc/self/fd/" + std::to_string(old.fd);
  return old;
}

// The names of a file's extended attributes, in `names`: one listing into
// room for most files' names; a longer list is asked its size first
// (ERANGE: it grew meanwhile, and is asked again). None on a file system
// without attributes.
bool listAttributes(const OldFile& from, std::string& names, std::string& reason) {
  names.assign(1024, '\0');
  for (ssize_t size = static_cast<ssize_t>(names.size());;) {
    const ssize_t got = from.list(names.data(), static_cast<std::size_t>(size));
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno == ENOTSUP) break;
    if (errno != ERANGE) return failIn(reason, kStepReadAttributes);
    size = from.list(nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP) break;
      return failIn(reason, kStepReadAttributes);
    }
    if (size == 0) break;  // none left
    names.resize(static_cast<std::size_t>(size));
  }
  names.clear();
  return true;
}

// Calls `each` with every name of a listing.
template <typename Each>
void forEachName(const std::string& names, Each each) {
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) each(names.c_str() + at);
}

// Whether a listing holds an ACL, POSIX or NFSv4.
bool listsAcl(const std::string& names) {
  bool acl = false;
  forEachName(names, [&](const char* name) {
    acl = acl || std::strcmp(name, kAclAttribute) == 0 || std::strcmp(name, kNfs4AclAttribute) == 0;
  });
  return acl;
}

// Gives the new file every extended attribute of the old one (`names`)
// that the runner can read, and no ACL where the old file had none (the
// folder's default ACL gave it one, whatever that ACL was when the folder
// was opened: the new file itself is asked, unless `folderGivesNoAcl`).
// Those the runner may not set (security.*, trusted.* as an ordinary user)
// are left off, but for an ACL, POSIX or NFSv4: one that cannot be kept is
// no replacement. A file capability is kept for after the last write,
// which clears it. `aclChanged` tells that the new file's ACL, and so
// perhaps the group bits of its mode, were set or taken off.
bool copyAttributes(const OldFile& from, const std::string& names, int to, bool folderGivesNoAcl,
                    std::string& capability, bool& aclChanged, std::string& reason) {
  bool hadAcl = false, kept = true;
  std::string value;
  forEachName(names, [&](const char* name) {
    if (!kept) return;
    const bool posixAcl = std::strcmp(name, kAclAttribute) == 0;
    const bool acl = posixAcl || std::strcmp(name, kNfs4AclAttribute) == 0;
    hadAcl = hadAcl || posixAcl;
    const ssize_t size = from.get(name, nullptr, 0);
    if (size < 0) {
      if (acl) kept = failIn(reason, kStepReadAttributes);
      return;
    }
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = from.get(name, value.data(), value.size());
    if (got >= 0 && std::strcmp(name, kCapabilityAttribute) == 0) {
      capability.assign(value.data(), static_cast<std::size_t>(got));
      return;
    }
    if (got < 0 && acl) {
      kept = failIn(reason, kStepReadAttributes);
      return;
    }
    if (got >= 0 && fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0) {
      if (acl) kept = failIn(reason, kStepGiveAcl);
      return;
    }
    aclChanged = aclChanged || acl;
  });
  if (!kept) return false;
  if (!hadAcl && !folderGivesNoAcl) {
    if (fremovexattr(to, kAclAttribute) == 0)
      aclChanged = true;
    else if (errno != ENODATA && errno != ENOTSUP)
      return failIn(reason, kStepGiveAcl);
  }
  return true;
}

Replacement::Access accessOf(const struct stat& st) {
  Replacement::Access access;
  access.owner = static_cast<std::int64_t>(st.st_uid);
  access.group = static_cast<std::int64_t>(st.st_gid);
  access.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  return access;
}

// Reads the new file's owner, group and mode from the file itself.
bool lookAtNewFile(Replacement& replacement) {
  struct stat st {};
  if (fstat(static_cast<int>(replacement.handle), &st) != 0) return false;
  replacement.newAccess = accessOf(st);
  return true;
}

// Gives the new file the owner and group asked for (-1: left as it is) and
// reads what it then shows: a share whose server acts as one fixed user may
// take the call and keep its own. Returns 0, or the host's code of why not.
int giveOwner(Replacement& replacement, std::int64_t owner, std::int64_t group) {
  const int fd = static_cast<int>(replacement.handle);
  const auto user = owner < 0 ? static_cast<uid_t>(-1) : static_cast<uid_t>(owner);
  const auto inGroup = group < 0 ? static_cast<gid_t>(-1) : static_cast<gid_t>(group);
  if (retried([&] { return fchown(fd, user, inGroup); }) != 0) return errno;
  return lookAtNewFile(replacement) ? 0 : errno;
}

// The reason for an owner or group that could not be given: not allowed
// (the owner, or only the group); any other failure is the host's, with
// its words.
bool ownerNotGiven(std::string& reason, int refused, bool ownerKept) {
  if (refused == EPERM || refused == EINVAL || refused == 0)
    reason = ownerKept ? kGroupNotKept : kOtherUsersFile;
  else
    reason = inStep(errorText(refused), kStepGiveOwner);
  return false;
}

// Gives the new file `mode` where it does not show it already. A file
// system that can hold no modes (FAT) shows every file alike and refuses
// to be told: a mode it refuses is taken where it shows `shown` already.
bool giveMode(Replacement& replacement, mode_t mode, mode_t shown) {
  const int fd = static_cast<int>(replacement.handle);
  if (static_cast<mode_t>(replacement.newAccess.mode) == mode) return true;
  if (retried([&] { return fchmod(fd, mode); }) == 0) return true;
  const int error = errno;
  struct stat now {};
  if (fstat(fd, &now) == 0 && (now.st_mode & 07777) == shown) return true;
  errno = error;
  return failIn(replacement.reason, kStepGiveMode);
}

// A new node file: the configuration file's owner and group where the
// runner may give them (root; a group of the runner's), and never more for
// a group or others than the configuration file gives.
bool keepNewFileAccess(Replacement& replacement, const NodeFolder& folder, const SourceFile& source) {
  Replacement::Access& now = replacement.newAccess;
  const bool groupAllowed =
      folder.givesAway ||
      std::find(folder.runnerGroups.begin(), folder.runnerGroups.end(), source.group) != folder.runnerGroups.end();
  const std::int64_t owner = folder.givesAway && now.owner != source.owner ? source.owner : -1;
  const std::int64_t group = groupAllowed && now.group != source.group ? source.group : -1;
  if ((owner >= 0 || group >= 0) && giveOwner(replacement, owner, group) != 0 && owner >= 0 && group >= 0)
    giveOwner(replacement, -1, group);  // the owner refused, the group perhaps not
  // A share that makes the file another's than the runner's or the
  // configuration file's owner's: that user could read what is written.
  if (now.owner != folder.runner && now.owner != source.owner) return ownerNotGiven(replacement.reason, 0, false);
  mode_t mode = static_cast<mode_t>(source.newMode);
  if (now.group != source.group) mode &= ~static_cast<mode_t>(S_IRWXG);
  return giveMode(replacement, mode, static_cast<mode_t>(source.newMode));
}

}  // namespace

bool openOldFile(Replacement& replacement, const NodeFolder& folder, const NodeFileState& old) {
  if (!old.regular()) return true;
  std::string& reason = replacement.reason;
  const int dir = static_cast<int>(folder.handle);
  const char* name = replacement.target.c_str();
  int fd = retried([&] { return openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0 && errno == EACCES) {
    fd = retried([&] { return openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
    replacement.oldOnlyLooked = true;
  }
  if (fd < 0) return failIn(reason, kStepReadAccess);
  replacement.oldHandle = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    failIn(reason, kStepReadAccess);
  } else if (!S_ISREG(st.st_mode) || !sameFile(identityOf(st), old.identity)) {
    reason = kFileChanged;  // what was looked at is not what is there now
  } else if (listAttributes(oldFileOf(replacement), replacement.oldAttributes, reason)) {
    replacement.oldAccess = accessOf(st);
    return true;
  }
  dropOldFile(replacement);
  return false;
}

void dropOldFile(Replacement& replacement) {
  if (replacement.oldHandle >= 0) closeOnce(static_cast<int>(replacement.oldHandle));
  replacement.oldHandle = -1;
}

// Gives a new temporary file who may read and write it, before any content:
// what the old node file has, read from the file itself, or a new node
// file's, each given where the new file shows otherwise.
bool keepAccess(Replacement& replacement, const NodeFolder& folder, const NodeFileState& old,
                const SourceFile& source) {
  if (!old.regular()) return keepNewFileAccess(replacement, folder, source);
  std::string& reason = replacement.reason;
  const int fd = static_cast<int>(replacement.handle);
  const Replacement::Access& want = replacement.oldAccess;
  const Replacement::Access& now = replacement.newAccess;
  // Owner and group first, since a change of owner clears setuid and
  // setgid; asked where the new file shows others. One that cannot be
  // given back (a root-squashed share, root without the capability, a
  // share that makes every file its login's) is no replacement: the node
  // file is left as it was.
  if (now.owner != want.owner || now.group != want.group) {
    const int refused = giveOwner(replacement, now.owner != want.owner ? want.owner : -1,
                                  now.group != want.group ? want.group : -1);
    if (refused != 0 || now.owner != want.owner || now.group != want.group)
      return ownerNotGiven(reason, refused, now.owner == want.owner);
  }
  bool aclChanged = false;
  if (!copyAttributes(oldFileOf(replacement), replacement.oldAttributes, fd, folder.givesNoAcl,
                      replacement.capability, aclChanged, reason))
    return false;
  mode_t mode = static_cast<mode_t>(want.mode);
  // Writing clears setuid (and setgid) for all but root; they are given
  // again once the content is in (closeReplacement).
  // Nor where another user may write the folder, and no capability there.
  if (!old.keepsPrivileges) {
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    replacement.capability.clear();
  }
  replacement.specialBits = static_cast<std::uint32_t>(mode & (S_ISUID | S_ISGID));
  mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  // An ACL given or taken off set the mode's group bits to its mask.
  if (aclChanged) replacement.newAccess.mode = ~0u;
  return giveMode(replacement, mode, static_cast<mode_t>(want.mode & 0777));
}

namespace {

// A node file's name in its folder: after the folder's part.
std::string baseName(const std::string& name) {
  const std::string opened = nameAsOpened(name);
  return opened.substr(folderOf(opened).size());
}

// Who may write in a folder opened at `fd` (O_PATH: its extended
// attributes are read by the name /proc gives it), from its
// status and its ACL's entries (the extended attribute's form: a version,
// then a tag, permissions and id an entry). With an ACL the mode's group
// bits are its mask.
FolderWriters writersOf(int fd, const struct stat& st) {
  FolderWriters writers;
  writers.owner = static_cast<std::int64_t>(st.st_uid);
  writers.group = static_cast<std::int64_t>(st.st_gid);
  writers.everyoneWrites = (st.st_mode & S_IWOTH) != 0;
  writers.sticky = (st.st_mode & S_ISVTX) != 0;
  const bool maskWrites = (st.st_mode & S_IWGRP) != 0;
  char acl[4096];
  const ssize_t size = getxattr(("/proc/self/fd/" + std::to_string(fd)).c_str(), kAclAttribute, acl, sizeof acl);
  if (size < 4) {
    writers.groupWrites = maskWrites;  // no ACL (or too large to read: its mask stands)
    writers.hasAcl = size >= 0 || (errno != ENODATA && errno != ENOTSUP);
    return writers;
  }
  writers.hasAcl = true;
  constexpr std::uint16_t kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08;
  constexpr std::uint16_t kWrite = 2;
  for (ssize_t at = 4; at + 8 <= size && maskWrites; at += 8) {
    std::uint16_t tag, perm;
    std::uint32_t id;
    std::memcpy(&tag, acl + at, 2);
    std::memcpy(&perm, acl + at + 2, 2);
    std::memcpy(&id, acl + at + 4, 4);
    if ((perm & kWrite) == 0) continue;
    if (tag == kUser) writers.users.push_back(static_cast<std::int64_t>(id));
    if (tag == kGroupObj) writers.groupWrites = true;
    if (tag == kGroup) writers.groups.push_back(static_cast<std::int64_t>(id));
  }
  return writers;
}

// A walk to a folder or file, one part of its path at a time.
struct Walk {
  std::vector<std::string> parts;  // still to open, the next one last
  int fd = -1;                     // the folder reached so far (O_PATH)
  struct stat at {};               // and what it is
  FolderWriters writers;           // and who may write in it
  // After a link in a folder that others may write, every part must be one
  // that those others may write too; or, on a walk to a file to be read,
  // one they may search (and the file one they may read).
  bool bound = false;
  FolderWriters boundTo;
  bool reading = false;
  int links = 0;
  std::int64_t runner = -1;
  Refused refusal;
};

// Whether the writers a walk is bound to may pass a folder (`st`, who may
// write it `writers`): one of theirs; on a walk to a file to be read, also
// one its group and everyone may search, with no ACL to say otherwise.
bool passableFor(const Walk& walk, const struct stat& st, const FolderWriters& writers) {
  if (mayWrite(walk.boundTo, static_cast<std::int64_t>(st.st_uid))) return true;
  return walk.reading && (st.st_mode & (S_IXGRP | S_IXOTH)) == (S_IXGRP | S_IXOTH) && !writers.hasAcl;
}

// Puts a path's parts on the walk, before those still to open.
void pushParts(Walk& walk, const std::string& text) {
  std::vector<std::string> split;
  for (std::size_t from = 0; from <= text.size();) {
    const std::size_t slash = std::min(text.find('/', from), text.size());
    if (slash > from) split.push_back(text.substr(from, slash - from));
    from = slash + 1;
  }
  walk.parts.insert(walk.parts.end(), split.rbegin(), split.rend());
}

// Makes the folder opened at `fd` (`st`, who may write it `writers`) the
// one reached.
void reach(Walk& walk, int fd, const struct stat& st, const FolderWriters& writers) {
  if (walk.fd >= 0) closeOnce(walk.fd);
  walk.fd = fd;
  walk.at = st;
  walk.writers = writers;
}

// Opens the top a path starts from (the root, or the current folder; or
// `from`, a folder open already).
bool startAt(Walk& walk, const std::string& text, int from = AT_FDCWD) {
  const char* top = !text.empty() && text[0] == '/' ? "/" : ".";
  const int fd = retried([&] { return openat(from, top, O_PATH | O_DIRECTORY | O_CLOEXEC); });
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    refuse(walk.refusal);
    if (fd >= 0) closeOnce(fd);
    return false;
  }
  reach(walk, fd, st, writersOf(fd, st));
  return true;
}

// Follows the link `link` (owned by `owner`) that stands in the folder
// reached: its target's parts go on the walk, from the top where it is
// absolute, bound to where the folder's other writers may write.
void followLink(Walk& walk, int link, std::int64_t owner) {
  std::string target(PATH_MAX, '\0');
  const ssize_t size = readlinkat(link, "", target.data(), target.size());
  if (++walk.links > 40) {
    walk.refusal = hostRefusal(ELOOP);
    return;
  }
  if (size < 0) {
    refuse(walk.refusal);
    return;
  }
  target.resize(static_cast<std::size_t>(size));
  // The link itself was let through already (stepRefusal); where others
  // may write its folder, it binds what follows to them, but for root's or
  // the runner's link in a sticky folder of theirs.
  const bool ours = owner == 0 || owner == walk.runner;
  if (!walk.bound && othersMayWrite(walk.writers, walk.runner) && !(walk.writers.sticky && ours)) {
    walk.bound = true;
    walk.boundTo = walk.writers;
  }
  pushParts(walk, target);
  if (!target.empty() && target[0] == '/' && startAt(walk, target) && walk.bound &&
      !passableFor(walk, walk.at, walk.writers))
    walk.refusal = {Refusal::kLinkOut};
}

// Takes the walk through its parts: never stepping from a folder that
// others may write into an entry that none of them owns (which one of them
// may have renamed into its place), and never following a link that stands
// in such a folder into anything they may not write (or, reading, pass).
// On a walk to a file (`last` given), the last part that is no link is not
// opened but named in `last`, in the folder reached.
void walkOn(Walk& walk, std::string* last = nullptr) {
  while (!walk.parts.empty() && !walk.refusal) {
    const std::string part = walk.parts.back();
    walk.parts.pop_back();
    if (part == ".") continue;
    const bool final = last && walk.parts.empty() && part != "..";
    const int next = retried([&] { return openat(walk.fd, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
    struct stat st {};
    if (next < 0 || fstat(next, &st) != 0) {
      refuse(walk.refusal);
    } else if (final && !S_ISLNK(st.st_mode)) {
      *last = part;  // what a link, or another name, leads to is judged once opened
    } else if (!final && part != ".." &&
               (walk.refusal = stepRefusal(walk.writers, static_cast<std::int64_t>(st.st_uid), walk.runner))) {
      // renamed into its place, perhaps: never entered
    } else if (S_ISLNK(st.st_mode)) {
      followLink(walk, next, static_cast<std::int64_t>(st.st_uid));
    } else if (!S_ISDIR(st.st_mode)) {
      walk.refusal = hostRefusal(ENOTDIR);
    } else {
      const FolderWriters writers = writersOf(next, st);
      if (walk.bound && !passableFor(walk, st, writers)) {
        walk.refusal = {Refusal::kLinkOut};
      } else {
        reach(walk, next, st, writers);
        continue;
      }
    }
    if (next >= 0) closeOnce(next);
  }
}

// Opens the folder at `path` (O_PATH) one part at a time (walkOn).
// Returns the descriptor, or -1 with the reason in `refusal`; `writers`
// tells who may write in the folder reached.
int walkToFolder(const std::string& path, uid_t runner, Refused& refusal, FolderWriters* writers = nullptr) {
  Walk walk;
  walk.runner = static_cast<std::int64_t>(runner);
  pushParts(walk, path);
  startAt(walk, path);
  walkOn(walk);
  refusal = walk.refusal;
  if (writers) *writers = walk.writers;
  if (!refusal) return walk.fd;
  if (walk.fd >= 0) closeOnce(walk.fd);
  return -1;
}

// Whether the others who may write a folder may read a file (`st`, open at
// `fd`) that a link, or another name, there leads to: one of theirs, or
// one its group and everyone may read, with no ACL to say otherwise.
bool readableForWriters(const FolderWriters& writers, int fd, const struct stat& st) {
  if (mayWrite(writers, static_cast<std::int64_t>(st.st_uid))) return true;
  if ((st.st_mode & (S_IRGRP | S_IROTH)) != (S_IRGRP | S_IROTH)) return false;
  return fgetxattr(fd, kAclAttribute, nullptr, 0) < 0 && (errno == ENODATA || errno == ENOTSUP);
}

// Opens the file `path` names, in `from` (a folder open already) or from
// the current folder or root, for reading without waiting, and tells what
// it is (`st`). A link is followed only by the walk (walkOn), and a file
// reached through one is opened only where it is a regular file, never a
// device or FIFO that opening could set off. Where others may write the
// folder of a link on the way, or of a name the file has besides, it is
// opened only where those others may read it (else kNotTheirs). Returns
// the descriptor, or -1 with the refusal (a host error where it cannot be
// opened: ENOENT where nothing is there, EISDIR for a folder).
int walkToFile(const std::string& path, uid_t runner, int from, Refused& refusal, struct stat& st,
               FolderWriters* writers = nullptr) {
  constexpr int kReading = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  Walk walk;
  walk.runner = static_cast<std::int64_t>(runner);
  walk.reading = true;
  pushParts(walk, path);
  int fd = -1;
  std::string last;
  if (startAt(walk, path, from)) {
    // Again where the last name became a link meanwhile, as often as a
    // walk follows links.
    for (int tries = 0; tries <= 40 && !walk.refusal; ++tries) {
      last.clear();
      walkOn(walk, &last);
      if (walk.refusal) break;
      if (last.empty()) {
        walk.refusal = hostRefusal(EISDIR);  // the path ends in a folder
        break;
      }
      if (walk.links > 0) {
        const int at = retried([&] { return openat(walk.fd, last.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
        const bool looked = at >= 0 && fstat(at, &st) == 0;
        if (!looked) refuse(walk.refusal);
        if (at >= 0) closeOnce(at);
        if (!looked) break;
        if (S_ISDIR(st.st_mode)) walk.refusal = hostRefusal(EISDIR);
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) walk.refusal = {Refusal::kNotRegular};
        if (walk.refusal) break;
      }
      fd = retried([&] { return openat(walk.fd, last.c_str(), kReading); });
      if (fd >= 0 || errno != ELOOP) break;
      walk.parts.push_back(last);  // a link now: walked
    }
    if (fd < 0 && !walk.refusal) refuse(walk.refusal);
  }
  if (fd >= 0 && fstat(fd, &st) != 0) {
    refuse(walk.refusal);
  } else if (fd >= 0 && S_ISREG(st.st_mode)) {
    const bool otherNames = st.st_nlink > 1 && othersMayWrite(walk.writers, walk.runner);
    if ((walk.bound && !readableForWriters(walk.boundTo, fd, st)) ||
        (otherNames && !readableForWriters(walk.writers, fd, st)))
      walk.refusal = {Refusal::kNotTheirs};
  } else if (fd >= 0 && walk.links > 0) {
    walk.refusal = {Refusal::kNotRegular};  // swapped since it was looked at
  }
  if (walk.refusal == Refused{Refusal::kLinkOut}) walk.refusal = {Refusal::kNotTheirs};
  if (writers) *writers = walk.writers;
  if (walk.fd >= 0) closeOnce(walk.fd);
  refusal = walk.refusal;
  if (refusal && fd >= 0) {
    closeOnce(fd);
    fd = -1;
  }
  return fd;
}

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

std::filesystem::path hostPath(const std::string& name) {
  return std::filesystem::path(name);
}

const char kFolderSeparators[] = "/";

namespace {

// strerror_r's text in either of its forms: the GNU one returns it, the
// POSIX one fills the buffer. Safe on the threads that sync a batch.
[[maybe_unused]] const char* errorTextOf(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* errorTextOf(const char* text, const char*) { return text; }

}  // namespace

std::string errorText(int code) {
  char buffer[256] = "";
  return errorTextOf(strerror_r(code, buffer, sizeof buffer), buffer);
}

int lastError() { return errno; }

bool userIsInGroup(std::int64_t user, std::int64_t group) {
  std::vector<char> buffer(16384);
  passwd account {};
  passwd* found = nullptr;
  if (getpwuid_r(static_cast<uid_t>(user), &account, buffer.data(), buffer.size(), &found) != 0 || !found)
    return false;
  if (static_cast<std::int64_t>(account.pw_gid) == group) return true;
  const std::string name = account.pw_name;
  std::vector<char> more(65536);
  struct group entry {};
  struct group* listed = nullptr;
  if (getgrgid_r(static_cast<gid_t>(group), &entry, more.data(), more.size(), &listed) != 0 || !listed)
    return false;
  for (char** member = entry.gr_mem; member && *member; ++member)
    if (name == *member) return true;
  return false;
}

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::string folderAsFileText() { return errorText(EISDIR); }

std::string outOfMemoryText() { return errorText(ENOMEM); }

void adviseLargeBuffer(void* buffer, std::size_t size) {
  // Only whole large pages inside the buffer can be backed so.
  constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kLargePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

namespace {

// What the node files need of the configuration file, from its own status.
SourceFile sourceOf(const struct stat& st) {
  SourceFile source;
  const mode_t mask = umask(0);
  umask(mask);
  source.identity = identityOf(st);
  source.size = static_cast<std::uint64_t>(st.st_size);
  source.allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
  source.newMode = static_cast<std::uint32_t>(st.st_mode & 0777 & ~mask);
  source.umask = static_cast<std::uint32_t>(mask);
  source.owner = static_cast<std::int64_t>(st.st_uid);
  source.group = static_cast<std::int64_t>(st.st_gid);
  return source;
}

}  // namespace

bool openForReading(std::ifstream& file, const std::string& name, std::string& reason, SourceFile& source) {
  // Reached as a node file's folder is, folder by folder under the same
  // rules, a link at its own name too; then opened without waiting (a FIFO
  // with no writer) and looked at before a byte is read: only a regular
  // file is read, which ends; a device or FIFO could be read forever or
  // never. The stream then reads that very file.
  Refused refusal;
  struct stat st {};
  const int fd = walkToFile(nameAsOpened(name), geteuid(), AT_FDCWD, refusal, st);
  if (fd < 0) {
    reason = refusal == hostRefusal(EISDIR) ? folderAsFileText()
             : refusal.why == Refusal::kNotRegular ? std::string(kNotRegularFile)
                                                  : refusalText(refusal);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = S_ISDIR(st.st_mode) ? folderAsFileText() : std::string(kNotRegularFile);
    closeOnce(fd);
    return false;
  }
  source = sourceOf(st);
  file.open("/proc/self/fd/" + std::to_string(fd), std::ios::in | std::ios::binary);
  if (!file.is_open()) file.open(filePath(name), std::ios::in | std::ios::binary);  // no /proc
  if (!file.is_open()) reason = errorText(errno);
  closeOnce(fd);
  return file.is_open();
}


namespace {

// Whether a folder has an ACL that files made in it inherit: a POSIX
// default ACL, or an NFSv4 ACL (whose entries may be inherited). One that
// cannot be asked is taken to have one.
bool hasInheritableAcl(int fd) {
  char names[4096];
  const ssize_t size = retried([&] { return flistxattr(fd, names, sizeof names); });
  if (size < 0) return errno != ENOTSUP;
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    if (std::strcmp(names + at, kDefaultAclAttribute) == 0 || std::strcmp(names + at, kNfs4AclAttribute) == 0)
      return true;
  }
  return false;
}

// Whether a folder is on a file system of this machine that makes a file
// with the mode it is asked for, less the umask: a share's server may take
// its own umask from it too (an sftp server does), FAT keeps none.
bool fileSystemMakesAskedModes(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// Whether the process may give files away: root's capability to, which
// root may lack (a container, a capability dropped); a root-squashed
// share says no only when asked (keepAccess).
bool mayChown() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] {};
  return syscall(SYS_capget, &header, data) == 0 && (data[0].effective & (1u << CAP_CHOWN)) != 0;
}

// The groups the process is in.
std::vector<std::int64_t> runnerGroups() {
  std::vector<std::int64_t> groups = {static_cast<std::int64_t>(getegid())};
  std::vector<gid_t> more(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  const int count = getgroups(static_cast<int>(more.size()), more.data());
  for (int i = 0; i < count; ++i) groups.push_back(static_cast<std::int64_t>(more[static_cast<std::size_t>(i)]));
  return groups;
}


}  // namespace

NodeFolder openNodeFolder(const std::string& name) {
  NodeFolder folder;
  folder.name = name;
  const uid_t runner = geteuid();
  folder.runner = static_cast<std::int64_t>(runner);
  folder.givesAway = mayChown();
  folder.process = processNumber();
  folder.runnerGroups = runnerGroups();
  // Who may write it comes with the walk, also for a folder that is then
  // only read.
  const int fd = walkToFolder(nameAsOpened(name), runner, folder.refusal, &folder.writers);
  if (fd < 0) {
    folder.absent = folder.refusal == hostRefusal(ENOENT);
    return folder;
  }
  // The folder itself, readable so that it can be synced.
  const int opened = retried([&] { return openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (opened < 0) {
    // Nothing may be made there, but its files may still be read.
    refuse(folder.refusal);
    folder.handle = fd;
    return folder;
  }
  closeOnce(fd);
  folder.handle = opened;
  struct statx stx {};
  if (statx(opened, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &stx) != 0) {
    refuse(folder.refusal);
    return folder;
  }
  folder.volume = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  folder.identity.known = true;
  folder.identity.volume = folder.volume;
  folder.identity.index = stx.stx_ino;
  const long longest = fpathconf(opened, _PC_NAME_MAX);
  folder.longestName = longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
  const std::uint64_t kept = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  if ((stx.stx_attributes & stx.stx_attributes_mask & kept) != 0)
    folder.refusal = {Refusal::kFolderImmutable};
  else if (faccessat(opened, ".", W_OK | X_OK, AT_EACCESS) != 0)
    refuse(folder.refusal);
  // In a sticky folder only the file's owner, the folder's and root may
  // rename over a file.
  folder.stickyForOthers = (stx.stx_mode & S_ISVTX) != 0 && runner != 0 && stx.stx_uid != runner;
  folder.newFileGroup = (stx.stx_mode & S_ISGID) != 0 ? static_cast<std::int64_t>(stx.stx_gid)
                                                      : static_cast<std::int64_t>(getegid());
  // Asked only of a folder where files will be made.
  if (!folder.refusal) {
    folder.givesNoAcl = (stx.stx_uid == runner || stx.stx_uid == 0) && !hasInheritableAcl(opened);
    folder.makesAskedModes = fileSystemMakesAskedModes(opened);
  }
  return folder;
}

void closeNodeFolder(NodeFolder& folder) {
  if (folder.handle >= 0) closeOnce(static_cast<int>(folder.handle));
  folder.handle = -1;
}

bool syncNodeFolder(const NodeFolder& folder, std::string& reason) {
  return retried([&] { return fsync(static_cast<int>(folder.handle)); }) == 0 || fail(reason);
}

bool openNodeFileForReading(const NodeFolder& folder, const std::string& name, NodeReading& reading) {
  reading = NodeReading();
  if (folder.handle < 0) {
    reading.missing = folder.absent;
    reading.reason = refusalText(folder.refusal);
    return false;
  }
  const int dir = static_cast<int>(folder.handle);
  const std::string base = baseName(name);
  constexpr int kReading = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const bool othersWrite = othersMayWrite(folder.writers, folder.runner);
  int fd = retried([&] { return openat(dir, base.c_str(), kReading | O_NOFOLLOW); });
  bool notTheirs = false;
  struct stat st {};
  if (fd < 0 && errno == ELOOP && othersWrite) {
    // A link in a folder others may write: followed only by the walk, to a
    // file they may read.
    Refused refusal;
    fd = walkToFile(base, static_cast<uid_t>(folder.runner), dir, refusal, st);
    notTheirs = refusal.why == Refusal::kNotTheirs;
    errno = refusal.why == Refusal::kHostError ? refusal.error : refusal.why == Refusal::kNotRegular ? ENXIO : 0;
  } else if (fd < 0 && errno == ELOOP) {
    // A link at the name in the runner's own folder: what it leads to is
    // looked at before it is opened, and opened only when it is a regular
    // file.
    const int at = retried([&] { return openat(dir, base.c_str(), O_PATH | O_CLOEXEC); });
    if (at >= 0 && fstat(at, &st) == 0) {
      if (S_ISREG(st.st_mode)) {
        const std::string byName = "/proc/self/fd/" + std::to_string(at);
        fd = retried([&] { return open(byName.c_str(), kReading); });
      } else {
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
      }
    }
    const int error = errno;
    if (at >= 0) closeOnce(at);
    errno = error;
  } else if (fd >= 0 && othersWrite && (fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && st.st_nlink > 1 &&
                                                                 !readableForWriters(folder.writers, fd, st)))) {
    // Another name of a file the folder's other writers may not read.
    closeOnce(fd);
    fd = -1;
    notTheirs = true;
  }
  if (notTheirs) {
    reading.notTheirs = true;
    reading.reason = kHiddenFile;
    return false;
  }
  if (fd < 0) {
    reading.missing = errno == ENOENT;
    reading.reason = errno == EISDIR ? kFolderInTheWay : errno == ENXIO ? kNotRegularFile : errorText(errno);
    return false;
  }
  reading.handle = fd;
  return true;
}

bool inspectNodeReading(NodeReading& reading) {
  struct stat st {};
  if (fstat(static_cast<int>(reading.handle), &st) != 0) return fail(reading.reason);
  if (!S_ISREG(st.st_mode)) {
    reading.reason = S_ISDIR(st.st_mode) ? kFolderInTheWay : kNotRegularFile;
    return false;
  }
  reading.identity = identityOf(st);
  return true;
}

long long readNodeFile(NodeReading& reading, char* buffer, std::size_t size) {
  // At an offset, which a FIFO or socket cannot take (ESPIPE): what is fed
  // to one is never read as a node file's bytes.
  const ssize_t got = retried([&] {
    return pread(static_cast<int>(reading.handle), buffer, size, static_cast<off_t>(reading.offset));
  });
  if (got < 0) {
    reading.reason = errno == ESPIPE ? std::string(kNotRegularFile) : errorText(errno);
    return -1;
  }
  reading.offset += static_cast<std::uint64_t>(got);
  return static_cast<long long>(got);
}

void closeNodeFileForReading(NodeReading& reading) {
  if (reading.handle >= 0) closeOnce(static_cast<int>(reading.handle));
  reading.handle = -1;
}

NodeFileState lookAtNodeFile(const NodeFolder& folder, const std::string& name) {
  // One statx for the common case, a regular file or none; a second look,
  // through the link, only for a link.
  NodeFileState state;
  const int dir = static_cast<int>(folder.handle);
  const std::string base = baseName(name);
  if (base.size() > folder.longestName) {
    state.lookError = ENAMETOOLONG;
    return state;
  }
  struct statx stx {};
  if (statx(dir, base.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) != 0) {
    if (errno != ENOENT) state.lookError = errno;
    return state;
  }
  const auto mode = static_cast<mode_t>(stx.stx_mode);
  state.entryOwner = static_cast<std::int64_t>(stx.stx_uid);
  if (S_ISLNK(mode)) {
    state.kind = FileKind::kLink;
    struct stat target {};
    if (fstatat(dir, base.c_str(), &target, 0) == 0) {
      state.identity = identityOf(target);
      state.target = S_ISREG(target.st_mode) ? FileKind::kRegular
                     : S_ISDIR(target.st_mode) ? FileKind::kFolder : FileKind::kOther;
      state.readOnly = nobodyMayWrite(target.st_mode);
      if (state.target == FileKind::kRegular && !state.readOnly &&
          faccessat(dir, base.c_str(), W_OK, AT_EACCESS) != 0)
        state.writeError = errno;
    }
    return state;
  }
  state.identity.known = true;
  state.identity.volume = static_cast<std::uint64_t>(makedev(stx.stx_dev_major, stx.stx_dev_minor));
  state.identity.index = stx.stx_ino;
  state.kind = S_ISREG(mode) ? FileKind::kRegular : S_ISDIR(mode) ? FileKind::kFolder : FileKind::kOther;
  if (state.kind != FileKind::kRegular) return state;
  state.mode = static_cast<std::uint32_t>(mode & 07777);
  state.owner = state.entryOwner;
  state.group = static_cast<std::int64_t>(stx.stx_gid);
  state.names = stx.stx_nlink;
  const std::uint64_t attributes = stx.stx_attributes & stx.stx_attributes_mask;
  state.readOnly = nobodyMayWrite(mode);
  state.immutable = (attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
  // The runner's own file that its owner may write needs no asking: its
  // mode alone grants the owner (a folder that may not be written, a
  // read-only mount, was refused with the folder).
  const bool ownWritable = state.owner == folder.runner && (mode & S_IWUSR) != 0;
  if (!state.readOnly && !state.immutable && !ownWritable && faccessat(dir, base.c_str(), W_OK, AT_EACCESS) != 0)
    state.writeError = errno;
  if (state.identity.volume != folder.volume || (attributes & STATX_ATTR_MOUNT_ROOT) != 0)
    state.mountedError = EBUSY;
  return state;
}

std::uint64_t fileSizeLimit() {
  rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::string fileTooLargeText() { return errorText(EFBIG); }

std::size_t pendingReplacementLimit() {
  // Each pending file holds a descriptor, and so may its folder; the
  // standard streams and the few the run opens meanwhile need theirs.
  constexpr std::size_t kOthers = 16;
  constexpr std::size_t kNeeded = 4 * kBatchFiles + kOthers;
  rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return kBatchFiles;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kNeeded) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kNeeded : std::min<rlim_t>(kNeeded, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur == RLIM_INFINITY) return kBatchFiles;
  const auto open = static_cast<std::size_t>(limit.rlim_cur);
  const std::size_t spare = open > kOthers + 4 ? (open - kOthers) / 4 : 1;
  return std::min(kBatchFiles, spare);
}

bool replacementTarget(Replacement& replacement, const NodeFolder&, const std::string& name) {
  replacement.target = baseName(name);
  return true;
}

bool needsShortName(const Replacement& replacement, const NodeFolder& folder) {
  return replacement.target.native().size() + 32 > folder.longestName;
}

bool takePending(Replacement& replacement) {
  replacement.slot = takeSlot(static_cast<int>(replacement.folder), replacement.temporary);
  if (replacement.slot >= 0) return true;
  replacement.reason = errorText(EMFILE);
  replacement.busy = true;
  return false;
}

void releasePending(Replacement& replacement) { releaseSlot(replacement.slot); }

Making makeTemporary(Replacement& replacement, const NodeFolder& folder, const NodeFileState& old,
                     const SourceFile& source) {
  // Made with the mode it will have where that lets no one in whom the
  // finished file would not: where the owner will be the runner, no ACL
  // is to come (none on the old file, none from the folder), the umask
  // takes nothing from it, and its group bits are for the group the file
  // is meant to have. Whether it got that group the file itself tells,
  // once made: one that did not is made again, with no group bits.
  // Anything else is made private, and given its access before a byte.
  mode_t mode = 0600;
  std::int64_t group = source.group;
  if (old.regular()) {
    const auto oldMode = static_cast<mode_t>(replacement.oldAccess.mode);
    group = replacement.oldAccess.group;
    if (!listsAcl(replacement.oldAttributes) && folder.givesNoAcl && folder.makesAskedModes &&
        replacement.oldAccess.owner == folder.runner && (oldMode & ~0777u) == 0 && (oldMode & source.umask) == 0)
      mode = oldMode;
  } else {
    mode = static_cast<mode_t>(source.newMode);
  }
  if (group != folder.newFileGroup) mode &= ~static_cast<mode_t>(S_IRWXG);
  const int dir = static_cast<int>(replacement.folder);
  const char* name = replacement.temporary.c_str();
  for (;;) {
    const int fd = retried([&] { return openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode); });
    if (fd < 0) break;
    replacement.handle = fd;
    // Held until it is renamed or removed, so that a later run (here, or on
    // another machine of a share: NFS and SMB honour it) never takes it for
    // one a stopped run left. Without locks, nothing is lost but that.
    flock(fd, LOCK_EX | LOCK_NB);
    if (!lookAtNewFile(replacement)) {
      replacement.reason = inStep(errorText(errno), kStepReadAccess);
      abandonReplacement(replacement);
      return Making::kFailed;
    }
    if ((mode & S_IRWXG) == 0 || replacement.newAccess.group == group) return Making::kMade;
    // Another group than the folder promised (made setgid meanwhile, a
    // mount's grpid): its members may have opened it already. Removed
    // while still empty, and made again without group bits.
    closeOnce(fd);
    replacement.handle = -1;
    if (unlinkat(dir, name, 0) != 0) {
      replacement.reason = errorText(errno);
      replacement.leftBehind = replacement.temporary.native();
      replacement.leftBehindReason = replacement.reason;
      return Making::kFailed;
    }
    mode &= ~static_cast<mode_t>(S_IRWXG);
  }
  const int error = errno;
  replacement.reason = errorText(error);
  replacement.busy = error == EMFILE || error == ENFILE;
  return error == EEXIST ? Making::kTaken : error == ENAMETOOLONG ? Making::kTooLong : Making::kFailed;
}

unsigned long processNumber() { return static_cast<unsigned long>(getpid()); }

void withSignalsBlocked(const std::function<void()>& start) {
  sigset_t every, before;
  sigfillset(&every);
  pthread_sigmask(SIG_BLOCK, &every, &before);
  start();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool writeReplacement(Replacement& replacement, const std::vector<std::string_view>& pieces) {
  const int fd = static_cast<int>(replacement.handle);
  iovec vectors[64];
  std::size_t next = 0;  // the first piece not yet given to a write
  std::size_t done = 0;  // of it, the bytes written already
  while (next < pieces.size()) {
    int count = 0;
    for (std::size_t i = next; i < pieces.size() && count < 64; ++i, ++count) {
      const std::size_t skip = i == next ? done : 0;
      vectors[count].iov_base = const_cast<char*>(pieces[i].data() + skip);
      vectors[count].iov_len = pieces[i].size() - skip;
    }
    // One piece, the common case, is one plain write.
    const ssize_t wrote = retried([&] {
      return count == 1 ? write(fd, vectors[0].iov_base, vectors[0].iov_len) : writev(fd, vectors, count);
    });
    if (wrote < 0) return fail(replacement.reason);
    for (auto left = static_cast<std::size_t>(wrote); next < pieces.size();) {
      const std::size_t rest = pieces[next].size() - done;
      if (left < rest) {
        done += left;
        break;
      }
      left -= rest;
      done = 0;
      ++next;
    }
  }
  return true;
}

void startWriteback(Replacement& replacement) {
  // Only a hint to the kernel: the fsync in closeReplacement is what makes
  // sure, so a failure here changes nothing.
  sync_file_range(static_cast<int>(replacement.handle), 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool closeReplacement(Replacement& replacement, bool durable) {
  const int fd = static_cast<int>(replacement.handle);
  std::string& reason = replacement.reason;
  struct stat st {};
  bool kept = replacement.specialBits == 0 ||
              (fstat(fd, &st) == 0 &&
               retried([&] {
                 return fchmod(fd, (st.st_mode & 07777) | static_cast<mode_t>(replacement.specialBits));
               }) == 0) ||
              fail(reason);
  // Left off, as other attributes are, where the runner may not set it.
  if (!replacement.capability.empty())
    fsetxattr(fd, kCapabilityAttribute, replacement.capability.data(), replacement.capability.size(), 0);
  // fsync, not fdatasync: the owner, mode and ACL given before the content
  // must be on the disk with it. The descriptor stays open, and its lock
  // held, until the rename.
  return kept && (!durable || retried([&] { return fsync(fd); }) == 0 || failIn(reason, kStepSync));
}

bool finishReplacement(Replacement& replacement, bool durable) {
  const int dir = static_cast<int>(replacement.folder);
  const int fd = static_cast<int>(replacement.handle);
  replacement.handle = -1;
  const auto rename = [&] {
    return renameat(dir, replacement.temporary.c_str(), dir, replacement.target.c_str()) == 0 ||
           failIn(replacement.reason, kStepRename);
  };
  bool renamed = false;
  if (durable) {
    // Synced whole (closeReplacement), so that closing it can report no
    // data lost: renamed first, its lock held until then, then closed.
    renamed = rename();
    closeOnce(fd);
  } else {
    // Closed first, which reports what a share could not write; a second
    // descriptor of the same open file keeps its lock until the rename is
    // done, so that no other run takes it for a stopped run's meanwhile.
    const int locked = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    renamed = closeOnce(fd) == 0 ? rename() : failIn(replacement.reason, kStepClose);
    if (!renamed) removeTemporary(replacement);
    if (locked >= 0) closeOnce(locked);
    if (!renamed) return false;
  }
  if (!renamed) {
    removeTemporary(replacement);
    return false;
  }
  releaseSlot(replacement.slot);
  replacement.temporary.clear();
  return true;
}

void abandonReplacement(Replacement& replacement) {
  if (replacement.handle >= 0) closeOnce(static_cast<int>(replacement.handle));
  replacement.handle = -1;
  if (!replacement.temporary.empty()) removeTemporary(replacement);
}

namespace {

// Whether a file changed last `age` ago or longer, by this machine's clock
// (a time ahead of it, another machine's, is never old).
bool olderThan(const struct timespec& changed, std::chrono::seconds age) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - changed.tv_sec > static_cast<time_t>(age.count());
}

}  // namespace

Leftovers findLeftovers(const NodeFolder& folder, const std::function<bool(const std::string&)>& ours,
                        bool remove) {
  Leftovers found;
  const int dir = static_cast<int>(folder.handle);
  const int listing = retried([&] { return openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!entries) {
    if (listing >= 0) closeOnce(listing);
    return found;
  }
  static constexpr char kMark[] = ".cfgfan-";
  while (const dirent* entry = readdir(entries)) {
    const char* name = entry->d_name;
    if ((entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) || !ours(name)) continue;
    struct stat st {}, opened {};
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) continue;
    if (static_cast<std::int64_t>(st.st_uid) != folder.runner) {
      // A stopped run of root's had given it the owner of the node file it
      // was made for already: taken where that node file is still theirs.
      const std::string node(name, std::string_view(name).rfind(kMark));
      struct stat nodeFile {};
      if (!folder.givesAway || node.empty() || fstatat(dir, node.c_str(), &nodeFile, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(nodeFile.st_mode) || nodeFile.st_uid != st.st_uid)
        continue;
    }
    // A lock holds within one machine's mount of a share only: a file
    // changed within the bound may be another machine's run's, still being
    // made.
    if (!olderThan(st.st_mtim, kStoppedRunAge)) continue;
    // For writing where it is to be removed and may be, which a share's
    // lock needs; only to look, for reading, with a lock that tells as well
    // whether a run holds it.
    constexpr int kOpening = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = remove ? retried([&] { return openat(dir, name, O_WRONLY | kOpening); }) : -1;
    if (fd < 0) fd = retried([&] { return openat(dir, name, O_RDONLY | kOpening); });
    if (fd < 0) continue;
    // Held by a running cfgfan, or not the file looked at: left alone.
    if (fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev &&
        flock(fd, (remove ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
      if (!remove || unlinkat(dir, name, 0) == 0 || errno == ENOENT) {
        found.names.emplace_back(name);
      } else {
        found.unremoved.emplace_back(name);
        found.reasons.push_back(errorText(errno));
      }
    }
    closeOnce(fd);
  }
  closedir(entries);
  return found;
}

void removePendingFiles() {
  removeEveryPending();
  for (int slot = 0; slot < static_cast<int>(kMaxPendingReplacements); ++slot) {
    int taken = slot;
    releaseSlot(taken);
  }
}

void installInterruptCleanup() {
  // A standard stream closed at the start would be the first descriptor a
  // file of ours gets, and the report would be written into a node file.
  // /dev/null opened for reading keeps its place, and writes to it fail.
  for (int fd = 0; fd <= 2; ++fd) {
    // The lowest free descriptor is taken, and those below are open.
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDONLY);
  }
  // Every signal whose default action ends the process (SIGKILL cannot be
  // caught; those that stop it or are ignored by default need nothing).
  // Nothing here allocates: it runs before memory that runs out is handled.
  static constexpr int kEnding[] = {
      SIGHUP, SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS, SIGFPE,  SIGUSR1, SIGSEGV,
      SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS,
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
#ifdef SIGPWR
      SIGPWR,
#endif
  };
  const int named = static_cast<int>(sizeof kEnding / sizeof kEnding[0]);
  for (int i = 0, real = SIGRTMIN; i < named || real <= SIGRTMAX; ++i) {
    const int signal = i < named ? kEnding[i] : real++;
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = removePendingAndRaise;
    // Every other signal waits while the handler removes the files.
    sigfillset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  // A size limit and a reader that went away make writes fail; cfgfan
  // reports them and goes on.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}
