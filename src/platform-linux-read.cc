// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Reading: the configuration file, and node files compared with what a run
// would write, each opened through the walk where a link must be followed.
#include <fcntl.h>
#include <unistd.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>

#include "reasons.h"
#include "dos_rules.h"
#include "platform_internal.h"
#include "platform_linux.h"
#include "folder_writers.h"

namespace {

// What the node files need of the configuration file, from its own status.
SourceFile sourceOf(const struct stat& st) {
  SourceFile source;
  const mode_t mask = umask(0);
  umask(mask);
  source.identity = identityOf(st);
  source.size = static_cast<std::uint64_t>(st.st_size);
  source.allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
  // A read-only node 1 (kept so against its door's set-up) gives its new
  // node files its mode but for the owner's write right: else the next
  // run would refuse every one of them as read-only, as Windows, whose
  // new files never take node 1's read-only attribute, does not.
  source.host.newMode = static_cast<std::uint32_t>(((st.st_mode & 0777) | S_IWUSR) & ~mask);
  source.host.umask = static_cast<std::uint32_t>(mask);
  source.host.owner = static_cast<std::int64_t>(st.st_uid);
  source.host.group = static_cast<std::int64_t>(st.st_gid);
  return source;
}

}  // namespace

bool openForReading(const std::string& name, Refused& refusal, SourceFile& source, NodeReading& reading) {
  // Reached as a node file's folder is, folder by folder under the same
  // rules, a link at its own name too; then opened without waiting (a FIFO
  // with no writer) and looked at before a byte is read: only a regular
  // file is read, which ends; a device or FIFO could be read forever or
  // never. Every read and every later look is of that very descriptor.
  reading = NodeReading();
  struct stat st {};
  const int fd = walkToFile(nameAsOpened(name), geteuid(), AT_FDCWD, refusal, st);
  if (fd < 0) return false;
  if (!S_ISREG(st.st_mode)) {
    refusal = S_ISDIR(st.st_mode) ? hostRefusal(folderAsFileError()) : Refused{Refusal::kNotRegular};
    closeOnce(fd);
    return false;
  }
  source = sourceOf(st);
  reading.handle = fd;
  reading.identity = source.identity;
  return true;
}

SourceStamp stampOpenFile(const NodeReading& reading) {
  struct stat st {};
  if (fstat(static_cast<int>(reading.handle), &st) != 0 || !S_ISREG(st.st_mode)) return SourceStamp();
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  constexpr std::int64_t kSecond = 1000000000;
  return stampOf(static_cast<std::uint64_t>(st.st_size),
                 static_cast<std::int64_t>(st.st_mtim.tv_sec) * kSecond + st.st_mtim.tv_nsec,
                 static_cast<std::int64_t>(now.tv_sec) * kSecond + now.tv_nsec);
}

bool openNodeFileForReading(const NodeFolder& folder, const std::string& name, NodeReading& reading) {
  reading = NodeReading();
  if (folder.handle < 0) {
    reading.missing = folder.absent;
    reading.refusal = folder.refusal;
    return false;
  }
  const int dir = static_cast<int>(folder.handle);
  const std::string base = baseName(name);
  constexpr int kReading = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const bool othersWrite = othersMayWrite(folder.writers, folder.runner);
  int fd = retried([&] { return openat(dir, base.c_str(), kReading | O_NOFOLLOW); });
  Refused walked;  // why the walk through a link went nowhere
  struct stat st {};
  if (fd < 0 && errno == ELOOP && othersWrite) {
    // A link in a folder others may write: followed only by the walk, to a
    // file they may read.
    fd = walkToFile(base, static_cast<uid_t>(folder.runner), dir, walked, st);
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
  } else if (fd >= 0 && othersWrite && (fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && st.st_nlink > 1 && !readableForWriters(folder.writers, fd, st)))) {
    // Another name of a file the folder's other writers may not read.
    closeOnce(fd);
    fd = -1;
    walked = {Refusal::kNotTheirs};
  }
  if (fd < 0) {
    if (!walked) walked = errno == EISDIR ? Refused{Refusal::kFolderAtName}
                          : errno == ENXIO ? Refused{Refusal::kNotRegular}
                                           : hostRefusal(errno);
    reading.missing = walked == hostRefusal(ENOENT);
    reading.refusal = walked;
    return false;
  }
  reading.handle = fd;
  return true;
}

bool inspectNodeReading(NodeReading& reading) {
  struct stat st {};
  if (fstat(static_cast<int>(reading.handle), &st) != 0) return refuse(reading.refusal);
  if (!S_ISREG(st.st_mode)) {
    reading.refusal = {S_ISDIR(st.st_mode) ? Refusal::kFolderAtName : Refusal::kNotRegular};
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
    reading.refusal = errno == ESPIPE ? Refused{Refusal::kNotRegular} : hostRefusal(errno);
    return -1;
  }
  reading.offset += static_cast<std::uint64_t>(got);
  return static_cast<long long>(got);
}

void closeNodeFileForReading(NodeReading& reading) {
  if (reading.handle >= 0) closeOnce(static_cast<int>(reading.handle));
  reading.handle = -1;
}
