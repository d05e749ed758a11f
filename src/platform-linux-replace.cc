// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The new file's writing, its sync, its rename over the node file, and a
// stopped run's files.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/file.h>
#include <sys/uio.h>
#include <sys/xattr.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "reasons.h"
#include "platform_internal.h"
#include "platform_new_file.h"
#include "platform_linux.h"

bool replacementTarget(Replacement& replacement, const NodeFolder&, const std::string& name) {
  replacement.target = baseName(name);
  return true;
}

bool needsShortName(const Replacement& replacement, const NodeFolder& folder) {
  return replacement.target.native().size() + 32 > folder.host.longestName;
}

int writeNewFile(Replacement& replacement, const std::vector<std::string_view>& pieces) {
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
    if (wrote < 0) return errno;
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
  return 0;
}

void startNewFileWriteback(Replacement& replacement) {
  // Only a hint to the kernel: the fsync in closeNewFile is what makes
  // sure, so a failure here changes nothing.
  sync_file_range(static_cast<int>(replacement.handle), 0, 0, SYNC_FILE_RANGE_WRITE);
}

HostFailure closeNewFile(Replacement& replacement, bool durable) {
  const int fd = static_cast<int>(replacement.handle);
  const HostNewFile& host = replacement.host;
  struct stat st {};
  HostFailure failed;
  if (host.specialBits != 0 &&
      (fstat(fd, &st) != 0 ||
       retried([&] { return fchmod(fd, (st.st_mode & 07777) | static_cast<mode_t>(host.specialBits)); }) != 0))
    failed.code = errno;
  // Left off, as other attributes are, where the runner may not set it.
  if (!host.capability.empty())
    fsetxattr(fd, kCapabilityAttribute, host.capability.data(), host.capability.size(), 0);
  // fsync, not fdatasync: the owner, mode and ACL given before the content
  // must be on the disk with it. The descriptor stays open, and its lock
  // held, until the rename.
  if (!failed && durable && retried([&] { return fsync(fd); }) != 0) failed = {errno, kStepSync};
  return failed;
}

HostFailure renameNewFile(Replacement& replacement, bool durable) {
  const int dir = static_cast<int>(replacement.folder);
  const int fd = static_cast<int>(replacement.handle);
  replacement.handle = -1;
  HostFailure failed;
  if (durable) {
    // Synced whole (closeNewFile), so that closing it can report no data
    // lost: renamed first, its lock held until then, then closed.
    replacement.host.lock = fd;
  } else {
    // Closed first, which reports what a share could not write; a second
    // descriptor of the same open file keeps its lock until the rename is
    // done, so that no other run takes it for a stopped run's meanwhile.
    replacement.host.lock = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (closeOnce(fd) != 0) failed = {errno, kStepClose};
  }
  if (!failed && renameat(dir, replacement.temporary.c_str(), dir, replacement.target.c_str()) != 0)
    failed = {errno, kStepRename};
  // Renamed: a signal from here on finds no file under the name.
  if (!failed) releasePendingSlot(replacement.slot);
  return failed;
}

// Closed (or its lock kept) by renameNewFile already: only the move again.
HostFailure renameNewFileAgain(Replacement& replacement, bool) {
  const int dir = static_cast<int>(replacement.folder);
  if (renameat(dir, replacement.temporary.c_str(), dir, replacement.target.c_str()) != 0) return {errno, kStepRename};
  releasePendingSlot(replacement.slot);
  return HostFailure();
}

bool isInUseError(int) { return false; }

void closeNewFileHandles(Replacement& replacement) {
  if (replacement.handle >= 0) closeOnce(static_cast<int>(replacement.handle));
  replacement.handle = -1;
  if (replacement.host.lock >= 0) closeOnce(replacement.host.lock);
  replacement.host.lock = -1;
}

int removeNewFile(const Replacement& replacement) {
  return unlinkat(static_cast<int>(replacement.folder), replacement.temporary.c_str(), 0) == 0 ? 0 : errno;
}

bool isMissingError(int code) { return code == ENOENT; }

Leftovers findLeftovers(const NodeFolder& folder, const std::function<bool(std::string_view, std::string_view&)>& ours,
                        bool remove) {
  Leftovers found;
  const int dir = static_cast<int>(folder.handle);
  const int listing = retried([&] { return openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!entries) {
    if (listing >= 0) closeOnce(listing);
    return found;
  }
  // Changed last before this, by this machine's clock (a time ahead of it,
  // another machine's, is never old enough).
  const std::time_t oldEnough = std::time(nullptr) - static_cast<std::time_t>(kStoppedRunAge.count());
  while (const dirent* entry = readdir(entries)) {
    const char* name = entry->d_name;
    std::string_view nodeName;
    if ((entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) || !ours(name, nodeName)) continue;
    struct stat st {
    }, opened{};
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) continue;
    if (static_cast<std::int64_t>(st.st_uid) != folder.runner) {
      // A stopped run of root's had given it the owner of the node file it
      // was made for already: taken where that node file is still theirs.
      const std::string node(nodeName);
      struct stat nodeFile {};
      if (!folder.givesAway || node.empty() || fstatat(dir, node.c_str(), &nodeFile, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(nodeFile.st_mode) || nodeFile.st_uid != st.st_uid)
        continue;
    }
    // A lock holds within one machine's mount of a share only: a file
    // changed within the bound may be another machine's run's, still being
    // made.
    if (st.st_mtim.tv_sec >= oldEnough) continue;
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
