// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Who may use a new file: the old node file's owner, group, mode, ACL and
// extended attributes, read from the old file itself, or a new node file's,
// each given where the new file itself shows otherwise, before its first
// byte.
#include <fcntl.h>
#include <unistd.h>
#include <sys/file.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "reasons.h"
#include "platform_internal.h"
#include "platform_new_file.h"
#include "platform_linux.h"

namespace {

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
  old.fd = static_cast<int>(replacement.host.oldHandle);
  if (replacement.host.oldOnlyLooked) old.byName = "/proc/self/fd/" + std::to_string(old.fd);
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

HostNewFile::Access accessOf(const struct stat& st) {
  HostNewFile::Access access;
  access.owner = static_cast<std::int64_t>(st.st_uid);
  access.group = static_cast<std::int64_t>(st.st_gid);
  access.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  return access;
}

// Reads the new file's owner, group and mode from the file itself.
bool lookAtNewFile(Replacement& replacement) {
  struct stat st {};
  if (fstat(static_cast<int>(replacement.handle), &st) != 0) return false;
  replacement.host.newAccess = accessOf(st);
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
  if (static_cast<mode_t>(replacement.host.newAccess.mode) == mode) return true;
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
  HostNewFile::Access& now = replacement.host.newAccess;
  const bool groupAllowed =
      folder.givesAway ||
      std::find(folder.runnerGroups.begin(), folder.runnerGroups.end(), source.host.group) != folder.runnerGroups.end();
  const std::int64_t owner = folder.givesAway && now.owner != source.host.owner ? source.host.owner : -1;
  const std::int64_t group = groupAllowed && now.group != source.host.group ? source.host.group : -1;
  if ((owner >= 0 || group >= 0) && giveOwner(replacement, owner, group) != 0 && owner >= 0 && group >= 0)
    giveOwner(replacement, -1, group);  // the owner refused, the group perhaps not
  // A share that makes the file another's than the runner's or the
  // configuration file's owner's: that user could read what is written.
  if (now.owner != folder.runner && now.owner != source.host.owner) return ownerNotGiven(replacement.reason, 0, false);
  mode_t mode = static_cast<mode_t>(source.host.newMode);
  if (now.group != source.host.group) mode &= ~static_cast<mode_t>(S_IRWXG);
  return giveMode(replacement, mode, static_cast<mode_t>(source.host.newMode));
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
    replacement.host.oldOnlyLooked = true;
  }
  if (fd < 0) return failIn(reason, kStepReadAccess);
  replacement.host.oldHandle = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    failIn(reason, kStepReadAccess);
  } else if (!S_ISREG(st.st_mode) || !sameFile(identityOf(st), old.identity)) {
    reason = kFileChanged;  // what was looked at is not what is there now
  } else if (listAttributes(oldFileOf(replacement), replacement.host.oldAttributes, reason)) {
    replacement.host.oldAccess = accessOf(st);
    return true;
  }
  dropOldFile(replacement);
  return false;
}

void dropOldFile(Replacement& replacement) {
  if (replacement.host.oldHandle >= 0) closeOnce(static_cast<int>(replacement.host.oldHandle));
  replacement.host.oldHandle = -1;
}

// Gives a new temporary file who may read and write it, before any content:
// what the old node file has, read from the file itself, or a new node
// file's, each given where the new file shows otherwise.
bool keepAccess(Replacement& replacement, const NodeFolder& folder, const NodeFileState& old,
                const SourceFile& source) {
  if (!old.regular()) return keepNewFileAccess(replacement, folder, source);
  std::string& reason = replacement.reason;
  const int fd = static_cast<int>(replacement.handle);
  const HostNewFile::Access& want = replacement.host.oldAccess;
  const HostNewFile::Access& now = replacement.host.newAccess;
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
  if (!copyAttributes(oldFileOf(replacement), replacement.host.oldAttributes, fd, folder.host.givesNoAcl,
                      replacement.host.capability, aclChanged, reason))
    return false;
  mode_t mode = static_cast<mode_t>(want.mode);
  // Writing clears setuid (and setgid) for all but root; they are given
  // again once the content is in (closeNewFile).
  // Nor where another user may write the folder, and no capability there.
  if (!old.keepsPrivileges) {
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    replacement.host.capability.clear();
  }
  replacement.host.specialBits = static_cast<std::uint32_t>(mode & (S_ISUID | S_ISGID));
  mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  // An ACL given or taken off set the mode's group bits to its mask.
  if (aclChanged) replacement.host.newAccess.mode = ~0u;
  return giveMode(replacement, mode, static_cast<mode_t>(want.mode & 0777));
}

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
  std::int64_t group = source.host.group;
  if (old.regular()) {
    const auto oldMode = static_cast<mode_t>(replacement.host.oldAccess.mode);
    group = replacement.host.oldAccess.group;
    if (!listsAcl(replacement.host.oldAttributes) && folder.host.givesNoAcl && folder.host.makesAskedModes &&
        replacement.host.oldAccess.owner == folder.runner && (oldMode & ~0777u) == 0 && (oldMode & source.host.umask) == 0)
      mode = oldMode;
  } else {
    mode = static_cast<mode_t>(source.host.newMode);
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
      return Making::kFailed;  // removed again by the caller
    }
    if ((mode & S_IRWXG) == 0 || replacement.host.newAccess.group == group) return Making::kMade;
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
  return error == EEXIST ? Making::kTaken : error == ENAMETOOLONG ? Making::kTooLong
                                                                  : Making::kFailed;
}
