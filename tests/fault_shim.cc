// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// A library the tests load into the cfgfan binary (LD_PRELOAD) to make the
// host misbehave on purpose; the program itself holds no test code.
//   CFGFAN_FAULT=CALL:K:ERRNO  the K-th use of CALL (counted from 1) fails
//                              with ERRNO, as the host would have it fail
//                              (the calls are named in kNames below); a
//                              second CALL:K:ERRNO after a comma fails too;
//   CFGFAN_NFS4_ACL=1          every file's attributes list an NFSv4 ACL,
//                              as a kernel NFS client shows one, which no
//                              local file system takes;
//   CFGFAN_FAULT_COUNTS=FILE   at the end, each call's uses, "CALL N" a line;
//   CFGFAN_REWRITE=FILE:HOW    a writer changes FILE as cfgfan reads it:
//                              "half": cut to half at the first read, made
//                              whole again at the next; "every": a line
//                              added at every read from its start.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void* __libc_malloc(size_t size);

namespace {

// The calls that can be made to fail. write and close count only their uses
// on descriptors past the standard streams: the report has tests of its own.
enum Call {
  kMalloc, kRead, kPread, kOpen, kOpenat, kWrite, kFchown, kFsetxattr, kFremovexattr, kFchmod,
  kSyncFileRange, kFsync, kClose, kRenameat, kRename, kUnlinkat, kFlistxattr, kFstat, kFcntl, kMkdirat, kCalls
};
constexpr const char* kNames[kCalls] = {
    "malloc", "read", "pread", "open", "openat", "write", "fchown", "fsetxattr", "fremovexattr", "fchmod",
    "sync_file_range", "fsync", "close", "renameat", "rename", "unlinkat", "flistxattr", "fstat", "fcntl",
    "mkdirat"};

std::atomic<long> gUses[kCalls];

struct Fault {
  int call = -1;
  long use = 0;
  int error = 0;
};

// One fault from its text, CALL:K:ERRNO.
Fault parseFault(const char* setting) {
  Fault f;
  if (!setting) return f;
  const char* colon = std::strchr(setting, ':');
  if (!colon) return f;
  for (int c = 0; c < kCalls; ++c) {
    const std::size_t length = std::strlen(kNames[c]);
    if (static_cast<std::size_t>(colon - setting) == length && std::strncmp(setting, kNames[c], length) == 0)
      f.call = c;
  }
  char* end = nullptr;
  f.use = std::strtol(colon + 1, &end, 10);
  if (end && *end == ':') f.error = static_cast<int>(std::strtol(end + 1, nullptr, 10));
  return f;
}

// Read once, without allocating: getenv and plain parsing only.
const Fault* faults() {
  static Fault parsed[2];
  static const bool once = [] {
    const char* setting = std::getenv("CFGFAN_FAULT");
    parsed[0] = parseFault(setting);
    const char* comma = setting ? std::strchr(setting, ',') : nullptr;
    if (comma) parsed[1] = parseFault(comma + 1);
    return true;
  }();
  (void)once;
  return parsed;
}

// Counts a use of `call`; true when this use is to fail (errno set).
bool failsNow(Call call) {
  const long use = ++gUses[call];
  for (int i = 0; i < 2; ++i) {
    const Fault& f = faults()[i];
    if (f.call != call || f.use != use) continue;
    errno = f.error;
    return true;
  }
  return false;
}

bool fakeNfs4Acl() {
  static const bool on = std::getenv("CFGFAN_NFS4_ACL") != nullptr;
  return on;
}
constexpr char kNfs4Acl[] = "system.nfs4_acl";

struct Counts {
  ~Counts() {
    const char* path = std::getenv("CFGFAN_FAULT_COUNTS");
    if (!path) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[64];
    for (int c = 0; c < kCalls; ++c) {
      const int size = std::snprintf(line, sizeof line, "%s %ld\n", kNames[c], gUses[c].load());
      if (write(fd, line, static_cast<std::size_t>(size)) < 0) break;
    }
    close(fd);
  }
} gCounts;

// The rewriting writer.
char gRewritePath[4096];
bool gRewriteEvery = false;
int gPasses = 0;
char* gWhole = nullptr;
off_t gWholeSize = 0;

bool rewriting() {
  static const bool on = [] {
    const char* setting = std::getenv("CFGFAN_REWRITE");
    const char* colon = setting ? std::strrchr(setting, ':') : nullptr;
    if (!colon || static_cast<std::size_t>(colon - setting) >= sizeof gRewritePath) return false;
    std::memcpy(gRewritePath, setting, static_cast<std::size_t>(colon - setting));
    gRewriteEvery = std::strcmp(colon + 1, "every") == 0;
    return true;
  }();
  return on;
}

// Called before each read of a descriptor at `offset`: when it reads the
// watched file from its start, the writer does its part.
void rewriteBefore(int fd, off_t offset) {
  struct stat opened {}, watched {};
  if (offset != 0 || fstat(fd, &opened) != 0 || stat(gRewritePath, &watched) != 0 ||
      opened.st_ino != watched.st_ino || opened.st_dev != watched.st_dev)
    return;
  ++gPasses;
  if (gRewriteEvery) {
    const int out = open(gRewritePath, O_WRONLY | O_APPEND | O_CLOEXEC);
    static const char kLine[] = "\r\n; saved again";
    if (out >= 0 && write(out, kLine, sizeof kLine - 1) >= 0) close(out);
    return;
  }
  if (gPasses == 1) {
    gWholeSize = opened.st_size;
    gWhole = static_cast<char*>(__libc_malloc(static_cast<std::size_t>(gWholeSize) + 1));
    // The host's own call: this library's pread would come back here.
    if (!gWhole || syscall(SYS_pread64, fd, gWhole, static_cast<std::size_t>(gWholeSize), off_t{0}) != gWholeSize)
      return;
    if (truncate(gRewritePath, gWholeSize / 2) != 0) return;
  } else if (gPasses == 2 && gWhole) {
    const int out = open(gRewritePath, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out >= 0 && write(out, gWhole, static_cast<std::size_t>(gWholeSize)) >= 0) close(out);
  }
}

using ReadFunction = ssize_t (*)(int, void*, size_t);

// The next definition of a function, after this library's own.
template <typename Function>
Function nextDefinition(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  Function function = nullptr;
  static_assert(sizeof symbol == sizeof function, "a function's address fits a pointer");
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  if (failsNow(kMalloc)) return nullptr;
  return __libc_malloc(size);
}

ssize_t read(int fd, void* buffer, size_t size) {
  static const auto next = nextDefinition<ReadFunction>("read");
  if (failsNow(kRead)) return -1;
  if (rewriting()) rewriteBefore(fd, lseek(fd, 0, SEEK_CUR));
  return next(fd, buffer, size);
}

// The configuration file, and a node file read to be compared: at an
// offset. pread64 is the same call under its other name.
ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  static const auto next = nextDefinition<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  if (failsNow(kPread)) return -1;
  if (rewriting()) rewriteBefore(fd, offset);
  return next(fd, buffer, size, offset);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  static const auto next = nextDefinition<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  if (failsNow(kPread)) return -1;
  if (rewriting()) rewriteBefore(fd, offset);
  return next(fd, buffer, size, offset);
}

int open(const char* path, int flags, ...) {
  static const auto next = nextDefinition<int (*)(const char*, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  const auto mode = static_cast<mode_t>(va_arg(args, unsigned));
  va_end(args);
  if (failsNow(kOpen)) return -1;
  return next(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  static const auto next = nextDefinition<int (*)(int, const char*, int, ...)>("openat");
  va_list args;
  va_start(args, flags);
  const auto mode = static_cast<mode_t>(va_arg(args, unsigned));
  va_end(args);
  if (failsNow(kOpenat)) return -1;
  return next(dir, path, flags, mode);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  static const auto next = nextDefinition<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd > 2 && failsNow(kWrite)) return -1;
  return next(fd, buffer, size);
}

// A node file of long stretches goes out in one writev: counted as a write.
ssize_t writev(int fd, const struct iovec* vectors, int count) {
  static const auto next = nextDefinition<ssize_t (*)(int, const struct iovec*, int)>("writev");
  if (fd > 2 && failsNow(kWrite)) return -1;
  return next(fd, vectors, count);
}

int fchown(int fd, uid_t owner, gid_t group) {
  static const auto next = nextDefinition<int (*)(int, uid_t, gid_t)>("fchown");
  if (failsNow(kFchown)) return -1;
  return next(fd, owner, group);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  static const auto next = nextDefinition<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
  if (failsNow(kFsetxattr)) return -1;
  return next(fd, name, value, size, flags);
}

int fremovexattr(int fd, const char* name) {
  static const auto next = nextDefinition<int (*)(int, const char*)>("fremovexattr");
  if (failsNow(kFremovexattr)) return -1;
  return next(fd, name);
}

int mkdirat(int dir, const char* path, mode_t mode) {
  static const auto next = nextDefinition<int (*)(int, const char*, mode_t)>("mkdirat");
  if (failsNow(kMkdirat)) return -1;
  return next(dir, path, mode);
}

int fchmod(int fd, mode_t mode) {
  static const auto next = nextDefinition<int (*)(int, mode_t)>("fchmod");
  if (failsNow(kFchmod)) return -1;
  return next(fd, mode);
}

int sync_file_range(int fd, off64_t offset, off64_t size, unsigned flags) {
  static const auto next = nextDefinition<int (*)(int, off64_t, off64_t, unsigned)>("sync_file_range");
  if (failsNow(kSyncFileRange)) return -1;
  return next(fd, offset, size, flags);
}

int fsync(int fd) {
  static const auto next = nextDefinition<int (*)(int)>("fsync");
  if (failsNow(kFsync)) return -1;
  return next(fd);
}

int close(int fd) {
  static const auto next = nextDefinition<int (*)(int)>("close");
  // Linux closes the descriptor even when close fails, so the fault does too.
  if (fd > 2 && failsNow(kClose)) {
    const int error = errno;
    next(fd);
    errno = error;
    return -1;
  }
  return next(fd);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static const auto next = nextDefinition<int (*)(int, const char*, int, const char*)>("renameat");
  if (failsNow(kRenameat)) return -1;
  return next(fromDir, from, toDir, to);
}

int rename(const char* from, const char* to) {
  static const auto next = nextDefinition<int (*)(const char*, const char*)>("rename");
  if (failsNow(kRename)) return -1;
  return next(from, to);
}

int unlinkat(int dir, const char* path, int flags) {
  static const auto next = nextDefinition<int (*)(int, const char*, int)>("unlinkat");
  if (failsNow(kUnlinkat)) return -1;
  return next(dir, path, flags);
}

// fstat counts only its uses on descriptors past the standard streams, as
// write and close do.
int fstat(int fd, struct stat* st) {
  static const auto next = nextDefinition<int (*)(int, struct stat*)>("fstat");
  if (fd > 2 && failsNow(kFstat)) return -1;
  return next(fd, st);
}

}  // extern "C"

namespace {

// Every command's third argument is an int or a pointer, which a long
// carries on the hosts this runs on.
int faultedFcntl(int (*next)(int, int, long), int fd, int command, long argument) {
  if (fd > 2 && failsNow(kFcntl)) return -1;
  return next(fd, command, argument);
}

}  // namespace

extern "C" {

int fcntl(int fd, int command, ...) {
  static const auto next = nextDefinition<int (*)(int, int, long)>("fcntl");
  va_list arguments;
  va_start(arguments, command);
  const long argument = va_arg(arguments, long);
  va_end(arguments);
  return faultedFcntl(next, fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
  static const auto next = nextDefinition<int (*)(int, int, long)>("fcntl64");
  va_list arguments;
  va_start(arguments, command);
  const long argument = va_arg(arguments, long);
  va_end(arguments);
  return faultedFcntl(next, fd, command, argument);
}

ssize_t flistxattr(int fd, char* list, size_t size) {
  static const auto next = nextDefinition<ssize_t (*)(int, char*, size_t)>("flistxattr");
  if (failsNow(kFlistxattr)) return -1;
  const ssize_t got = next(fd, list, size);
  if (got < 0 || !fakeNfs4Acl()) return got;
  const size_t total = static_cast<size_t>(got) + sizeof kNfs4Acl;
  if (size == 0) return static_cast<ssize_t>(total);
  if (total > size) {
    errno = ERANGE;
    return -1;
  }
  std::memcpy(list + got, kNfs4Acl, sizeof kNfs4Acl);
  return static_cast<ssize_t>(total);
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
  static const auto next = nextDefinition<ssize_t (*)(int, const char*, void*, size_t)>("fgetxattr");
  if (!fakeNfs4Acl() || std::strcmp(name, kNfs4Acl) != 0) return next(fd, name, value, size);
  static const char kAcl[] = "an NFSv4 ACL";
  if (size == 0) return sizeof kAcl;
  if (size < sizeof kAcl) {
    errno = ERANGE;
    return -1;
  }
  std::memcpy(value, kAcl, sizeof kAcl);
  return sizeof kAcl;
}

}  // extern "C"
