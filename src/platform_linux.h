// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// What the Linux platform files share among themselves: calls made again
// when a signal interrupts them, the reasons of failed calls, the extended
// attributes of ACLs and the walk.
#ifndef CFGFAN_PLATFORM_LINUX_H_
#define CFGFAN_PLATFORM_LINUX_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform.h"

// Calls that an interrupted system call makes fail are made again.
template <typename Call>
auto retried(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Closes a descriptor once: on Linux a close interrupted by a signal has
// closed it all the same. Returns close's result, 0 for that.
int closeOnce(int fd);

// The reason of the call that just failed, in `reason` (with the step that
// failed), or as a refusal; each returns false for the caller.
bool fail(std::string& reason);
bool failIn(std::string& reason, const char* step);
bool refuse(Refused& refusal);

FileIdentity identityOf(const struct stat& st);

// Whether no one may write a file of that mode.
bool nobodyMayWrite(mode_t mode);

// The extended attributes that hold a file's ACL (POSIX, and NFSv4's as a
// kernel NFS client shows it), a folder's default ACL, and a file's
// capability.
inline constexpr char kAclAttribute[] = "system.posix_acl_access";
inline constexpr char kDefaultAclAttribute[] = "system.posix_acl_default";
inline constexpr char kNfs4AclAttribute[] = "system.nfs4_acl";
inline constexpr char kCapabilityAttribute[] = "security.capability";

// A node file's name in its folder: after the folder's part.
std::string baseName(const std::string& name);

// Opens the folder at `path` (O_PATH) one part at a time, under the trust
// rules. Returns the descriptor, or -1 with the reason in `refusal`;
// `writers` tells who may write in the folder reached.
int walkToFolder(const std::string& path, uid_t runner, Refused& refusal, FolderWriters* writers = nullptr);

// Opens the file `path` names, in `from` (a folder open already, or
// AT_FDCWD) for reading without waiting, and tells what it is (`st`). A link
// is followed only by the walk, and a file reached through one is opened
// only where it is a regular file, never a device or FIFO that opening
// could set off. Where others may write the folder of a link on the way,
// or of a name the file has besides, it is opened only where those others
// may read it (else kNotTheirs). Returns the descriptor, or -1 with the
// refusal (a host error where it cannot be opened: ENOENT where nothing is
// there, EISDIR for a folder).
int walkToFile(const std::string& path, uid_t runner, int from, Refused& refusal, struct stat& st);

// Whether the others who may write a folder may read a file (`st`, open at
// `fd`) that a link, or another name, there leads to: one of theirs, or
// one its group and everyone may read, with no ACL to say otherwise.
bool readableForWriters(const FolderWriters& writers, int fd, const struct stat& st);

#endif  // CFGFAN_PLATFORM_LINUX_H_
