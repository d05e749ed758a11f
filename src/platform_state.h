// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// What each host keeps of the configuration file, a node folder and a new
// file between its own calls. Shared code carries these along and never
// reads them.
#ifndef CFGFAN_PLATFORM_STATE_H_
#define CFGFAN_PLATFORM_STATE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#ifdef _WIN32

// Windows names every file by its whole path and asks nothing of a folder
// beyond whether it is one.
struct HostSource {};
struct HostFolder {};
struct HostNewFile {};

#else

struct HostSource {
  // The permissions a new node file gets: the configuration file's
  // permission bits for user, group and others, less the umask.
  std::uint32_t newMode = 0;
  // The permission bits the runner's umask takes from a file it makes;
  // unknown, every one.
  std::uint32_t umask = 0777;
  // Its owner and group, which a new node file gets where the runner may
  // give them.
  std::int64_t owner = -1, group = -1;
};

struct HostFolder {
  // A file made in it gets no ACL from it, and nobody but the runner or root
  // could make it give one (only a folder's owner may): its new files need
  // no ACL taken off.
  bool givesNoAcl = false;
  // A file made in it gets the mode asked for, less the umask, and no less
  // (a file system of this machine; not a share, whose server may take more).
  bool makesAskedModes = false;
  std::size_t longestName = 255;  // the longest name it takes
  unsigned long fileSystem = 0;   // its file system's kind (statfs's f_type); 0: not asked
};

struct HostNewFile {
  // The old node file, open while its access is read and given to the new
  // file, and what its status and the new file's say: every decision on
  // the new file's owner, group and mode is made from these.
  int oldHandle = -1;
  bool oldOnlyLooked = false;  // opened only to look at: attributes by /proc's name
  std::string oldAttributes;   // the names of its extended attributes
  struct Access {
    std::int64_t owner = -1, group = -1;
    std::uint32_t mode = 0;
  } oldAccess, newAccess;
  std::uint32_t specialBits = 0;  // setuid and setgid, given again once written
  std::string capability;         // a file capability, given again once written
  // A second descriptor of the new file, which keeps its lock while the
  // first is closed before the rename (a run that does not sync).
  int lock = -1;
};

#endif

#endif  // CFGFAN_PLATFORM_STATE_H_
