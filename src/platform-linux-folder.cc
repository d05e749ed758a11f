// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// A node folder, opened once for all of its node files, and the look at a
// node file's name in it.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "dos_rules.h"
#include "platform_internal.h"
#include "platform_linux.h"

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

// The kind of file system a folder is on; 0 where it does not tell.
unsigned long fileSystemOf(int fd) {
  struct statfs fs {};
  return fstatfs(fd, &fs) == 0 ? static_cast<unsigned long>(fs.f_type) : 0;
}

// Whether a file system is of this machine and makes a file with the mode
// it is asked for, less the umask: a share's server may take its own umask
// from it too (an sftp server does), FAT keeps none.
bool makesAskedModes(unsigned long type) {
  switch (type) {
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

// xfs always has a journal, ext4 where the kernel lists one under
// /proc/fs/jbd2 by the name of the device the file system is on.
bool journaled(unsigned long type, const NodeFolder& folder) {
  if (type == 0) return true;
  if (type != EXT4_SUPER_MAGIC) return type == XFS_SUPER_MAGIC;
  const auto device = static_cast<dev_t>(folder.identity.volume);
  std::ifstream about("/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) +
                      "/uevent");
  std::string name;
  for (std::string line; std::getline(about, line);)
    if (line.rfind("DEVNAME=", 0) == 0) name = line.substr(8);
  DIR* journals = name.empty() ? nullptr : opendir("/proc/fs/jbd2");
  if (!journals) return true;
  bool found = false;
  while (const dirent* entry = readdir(journals))
    found = found || std::string_view(entry->d_name).rfind(name + "-", 0) == 0;
  closedir(journals);
  return found;
}

// Whether the process may give files away: root's capability to, which
// root may lack (a container, a capability dropped); a root-squashed
// share says no only when asked (keepAccess).
bool mayChown() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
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

SyncFacts syncFactsOf(const NodeFolder& folder) {
  const unsigned long type = folder.host.fileSystem;
  SyncFacts facts;
  facts.journaled = journaled(type, folder);
  facts.copiesOnWrite = type == BTRFS_SUPER_MAGIC;
  return facts;
}

RunnerFacts runnerFacts() {
  RunnerFacts facts;
  facts.ownersKnown = true;
  facts.user = static_cast<std::int64_t>(geteuid());
  facts.groups = runnerGroups();
  facts.givesAway = mayChown();
  facts.process = processNumber();
  return facts;
}

NodeFolder openNodeFolder(const std::string& name, const RunnerFacts& facts) {
  NodeFolder folder;
  folder.name = name;
  const auto runner = static_cast<uid_t>(facts.user);
  folder.ownersKnown = facts.ownersKnown;
  folder.runner = facts.user;
  folder.givesAway = facts.givesAway;
  folder.process = facts.process;
  folder.runnerGroups = facts.groups;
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
  folder.identity.known = true;
  folder.identity.volume = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  folder.identity.index = stx.stx_ino;
  const long longest = fpathconf(opened, _PC_NAME_MAX);
  folder.host.longestName = longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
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
    folder.host.givesNoAcl = (stx.stx_uid == runner || stx.stx_uid == 0) && !hasInheritableAcl(opened);
    // Asked of each folder itself: two folders of one device are one file
    // system, but nothing here is lent from another on that guess.
    folder.host.fileSystem = fileSystemOf(opened);
    folder.host.makesAskedModes = makesAskedModes(folder.host.fileSystem);
    // Memory only: nothing of it outlasts the machine, and a sync returns
    // at once.
    folder.syncsAtOnce = folder.host.fileSystem == TMPFS_MAGIC || folder.host.fileSystem == RAMFS_MAGIC;
  }
  return folder;
}

Refused makeNodeFolder(const NodeFolder& parent, const std::string& leaf, const NodeFolder& like) {
  const int dir = static_cast<int>(parent.handle);
  struct stat model {};
  if (fstat(static_cast<int>(like.handle), &model) != 0) return hostRefusal(errno);
  // Made private, then given node 1's folder's owner, group and mode
  // through the folder itself, once it is known to be the one made.
  if (retried([&] { return mkdirat(dir, leaf.c_str(), 0700); }) != 0) return hostRefusal(errno);
  const int fd = retried([&] { return openat(dir, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
  if (fd < 0) return hostRefusal(errno);
  Refused refused;
  struct stat made {};
  if (fstat(fd, &made) != 0) {
    refused = hostRefusal(errno);
  } else if (made.st_uid != geteuid()) {
    refused = {Refusal::kStepOut};  // another's folder stands at the name now
  } else {
    const bool groupAllowed = std::find(parent.runnerGroups.begin(), parent.runnerGroups.end(),
                                        static_cast<std::int64_t>(model.st_gid)) != parent.runnerGroups.end();
    const uid_t owner = parent.givesAway ? model.st_uid : static_cast<uid_t>(-1);
    const gid_t group = parent.givesAway || groupAllowed ? model.st_gid : static_cast<gid_t>(-1);
    // Where the runner may not give them, it stays the runner's.
    if (owner != made.st_uid || group != made.st_gid) retried([&] { return fchown(fd, owner, group); });
    if (retried([&] { return fchmod(fd, model.st_mode & 07777); }) != 0) refused = hostRefusal(errno);
  }
  closeOnce(fd);
  // Ours, but not made as node 1's: taken away again while it is empty. One
  // that was not seen to be ours is never touched.
  if (refused && made.st_uid == geteuid() && S_ISDIR(made.st_mode)) unlinkat(dir, leaf.c_str(), AT_REMOVEDIR);
  return refused;
}

void closeNodeFolder(NodeFolder& folder) {
  if (folder.handle >= 0) closeOnce(static_cast<int>(folder.handle));
  folder.handle = -1;
}

bool syncNodeFolder(const NodeFolder& folder, std::string& reason) {
  return retried([&] { return fsync(static_cast<int>(folder.handle)); }) == 0 || fail(reason);
}

NodeFileState lookAtNodeFile(const NodeFolder& folder, const std::string& name) {
  // One statx for the common case, a regular file or none; a second look,
  // through the link, only for a link.
  NodeFileState state;
  const int dir = static_cast<int>(folder.handle);
  const std::string base = baseName(name);
  if (base.size() > folder.host.longestName) {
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
      state.target = S_ISREG(target.st_mode)   ? FileKind::kRegular
                     : S_ISDIR(target.st_mode) ? FileKind::kFolder
                                               : FileKind::kOther;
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
  state.kind = S_ISREG(mode) ? FileKind::kRegular : S_ISDIR(mode) ? FileKind::kFolder
                                                                  : FileKind::kOther;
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
  if (state.identity.volume != folder.identity.volume || (attributes & STATX_ATTR_MOUNT_ROOT) != 0)
    state.mountedError = EBUSY;
  return state;
}
