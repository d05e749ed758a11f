// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Reaching a folder, or a file to be read, one part of its path at a time
// under the trust rules: never stepping from a folder others may write into
// what none of them owns, never following a link there into what they could
// not reach themselves.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>
#include <sys/file.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "dos_rules.h"
#include "platform_linux.h"
#include "folder_writers.h"

// A node file's name in its folder: after the folder's part.
std::string baseName(const std::string& name) {
  const std::string opened = nameAsOpened(name);
  return opened.substr(folderOf(opened).size());
}

namespace {

// Who may write in a folder opened at `fd` (O_PATH: its extended
// attributes are read by the name /proc gives it), from its
// status and its ACL's entries (the extended attribute's form: a version,
// then a tag, permissions and id an entry). With an ACL the mode's group
// bits are its mask.
FolderWriters writersOf(int fd, const struct stat& st) {
  FolderWriters writers;
  writers.inGroup = userIsInGroup;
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
// write it `writers`).
bool passable(const Walk& walk, const struct stat& st, const FolderWriters& writers) {
  return passableFor(walk.boundTo, static_cast<std::int64_t>(st.st_uid), static_cast<std::uint32_t>(st.st_mode),
                     writers.hasAcl, walk.reading);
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
  if (!walk.bound && linkBinds(walk.writers, owner, walk.runner)) {
    walk.bound = true;
    walk.boundTo = walk.writers;
  }
  pushParts(walk, target);
  if (!target.empty() && target[0] == '/' && startAt(walk, target) && walk.bound &&
      !passable(walk, walk.at, walk.writers))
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
      if (walk.bound && !passable(walk, st, writers)) {
        walk.refusal = {Refusal::kLinkOut};
      } else {
        reach(walk, next, st, writers);
        continue;
      }
    }
    if (next >= 0) closeOnce(next);
  }
}

}  // namespace

// Opens the folder at `path` (O_PATH) one part at a time (walkOn).
// Returns the descriptor, or -1 with the reason in `refusal`; `writers`
// tells who may write in the folder reached.
int walkToFolder(const std::string& path, uid_t runner, Refused& refusal, FolderWriters* writers) {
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
  // The ACL is asked only where it could change the answer.
  const auto owner = static_cast<std::int64_t>(st.st_uid);
  const auto mode = static_cast<std::uint32_t>(st.st_mode);
  if (!readableFor(writers, owner, mode, false)) return false;
  const bool hasAcl = !(fgetxattr(fd, kAclAttribute, nullptr, 0) < 0 && (errno == ENODATA || errno == ENOTSUP));
  return readableFor(writers, owner, mode, hasAcl);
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
int walkToFile(const std::string& path, uid_t runner, int from, Refused& refusal, struct stat& st) {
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
  if (walk.fd >= 0) closeOnce(walk.fd);
  refusal = walk.refusal;
  if (refusal && fd >= 0) {
    closeOnce(fd);
    fd = -1;
  }
  return fd;
}
