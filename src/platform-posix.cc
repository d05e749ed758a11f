// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// POSIX hosts: the shell has split the command line already; node files are
// replaced with rename(2), their owner, mode, ACL and extended attributes
// given to the new file before its first byte; and signals remove every
// temporary file still pending.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform.h"
#include "platform_internal.h"

namespace fs = std::filesystem;

namespace {

// The temporary files that may exist, for the signal handler. A slot holds
// nullptr or a name of our own allocation that stays unchanged until the
// slot is cleared; the name is freed only after that. At worst the handler
// removes a name that no longer exists, or a file that a run killed outright
// left under this process's name.
std::atomic<const char*> gPending[kMaxPendingReplacements];
static_assert(std::atomic<const char*>::is_always_lock_free,
              "the signal handler must read the names without a lock");

extern "C" void removePendingAndRaise(int signal) {
  for (const std::atomic<const char*>& slot : gPending)
    if (const char* temporary = slot.load()) unlink(temporary);
  // The signal stays blocked until the handler returns; then it ends the
  // process with the default action, as if no handler had been there.
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// Puts a name on the list; returns its slot, or -1 when the list is full.
int takeSlot(const fs::path& name) {
  for (std::size_t i = 0; i < kMaxPendingReplacements; ++i) {
    if (gPending[i].load() != nullptr) continue;
    const std::string& text = name.native();
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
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

void removeTemporary(Replacement& replacement) {
  unlink(replacement.temporary.c_str());
  releaseSlot(replacement.slot);
  replacement.temporary.clear();
}

// The ACL of a file is this attribute; a node file whose ACL cannot be
// kept is not replaced, since others might then read or write it.
constexpr char kAclAttribute[] = "system.posix_acl_access";

// Gives the new file every extended attribute of the old one that the
// runner can read. Those the runner may not set (security.*, trusted.*
// as an ordinary user) are left off, but for the ACL.
bool copyAttributes(const fs::path& from, int to, std::string& reason) {
  std::string names;
  for (;;) {
    const ssize_t size = llistxattr(from.c_str(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP || fail(reason);
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = llistxattr(from.c_str(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return fail(reason);  // ERANGE: the list grew meanwhile
  }
  std::string value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    const char* name = names.c_str() + at;
    const bool acl = std::strcmp(name, kAclAttribute) == 0;
    const ssize_t size = lgetxattr(from.c_str(), name, nullptr, 0);
    if (size < 0) {
      if (acl) return fail(reason);
      continue;
    }
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = lgetxattr(from.c_str(), name, value.data(), value.size());
    if (got < 0 || fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0) {
      if (acl) return fail(reason);
    }
  }
  return true;
}

// Gives a new temporary file who may read and write it, before any content:
// what the old node file had, or a new file's mode.
bool keepAccess(int fd, const fs::path& target, const NodeFileState& old,
                std::uint32_t& specialBits, std::string& reason) {
  if (old.kind != NodeFileKind::kRegular) return true;  // made with its mode
  // Owner and group first, since a change of owner clears setuid and
  // setgid. Only the superuser may give a file away; anyone may keep the
  // group when they belong to it; what may not be set stays ours.
  const auto owner = static_cast<uid_t>(old.owner);
  const auto group = static_cast<gid_t>(old.group);
  bool ownerKept = true, groupKept = true;
  if (fchown(fd, owner, group) != 0) {
    ownerKept = owner == geteuid();
    groupKept = fchown(fd, static_cast<uid_t>(-1), group) == 0;
  }
  if (!copyAttributes(target, fd, reason)) return false;
  // setuid and setgid only for the owner and group they were given for.
  mode_t mode = static_cast<mode_t>(old.mode);
  if (!ownerKept || !groupKept) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  // Writing clears setuid (and setgid) for all but root; they are given
  // again once the content is in (closeReplacement).
  specialBits = static_cast<std::uint32_t>(mode & (S_ISUID | S_ISGID));
  return fchmod(fd, mode) == 0 || fail(reason);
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

std::string errorText(int code) { return std::strerror(code); }

int lastError() { return errno; }

std::string folderAsFileText() { return errorText(EISDIR); }

void adviseLargeBuffer(void* buffer, std::size_t size) {
  // Only whole large pages inside the buffer can be backed so.
  constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kLargePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

SourceFile inspectSource(const std::string& name) {
  SourceFile source;
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st {};
  const bool known = stat(filePath(name).c_str(), &st) == 0;
  if (known) source.identity = identityOf(st);
  source.newMode = static_cast<std::uint32_t>((known ? st.st_mode : 0666) & 0777 & ~mask);
  return source;
}

std::string folderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

FolderState inspectFolder(const std::string& folder) {
  FolderState state;
  const fs::path path = folder.empty() ? fs::path(".") : filePath(folder);
  const uid_t runner = geteuid();
  state.runner = static_cast<std::int64_t>(runner);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    state.refusal = errorText(errno);
  } else if (!S_ISDIR(st.st_mode)) {
    state.refusal = errorText(ENOTDIR);
  } else if (faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    state.refusal = errorText(errno);
  }
  // In a sticky folder only the file's owner, the folder's and root may
  // rename over a file.
  state.stickyForOthers = (st.st_mode & S_ISVTX) != 0 && runner != 0 && st.st_uid != runner;
  return state;
}

NodeFileState inspectNodeFile(const std::string& name, const FolderState& folder) {
  // One statx for the common case, a regular file or none; a second look,
  // through the link, only for a link.
  NodeFileState state;
  const fs::path path = filePath(name);
  struct statx stx {};
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) != 0) {
    state.refusal = folder.refusal;
    return state;
  }
  const auto mode = static_cast<mode_t>(stx.stx_mode);
  const bool othersEntry = folder.stickyForOthers && static_cast<std::int64_t>(stx.stx_uid) != folder.runner;
  if (S_ISLNK(mode)) {
    // The link is replaced and what it points at kept; a link to a file the
    // runner may not write is left alone all the same, as that file would be.
    state.kind = NodeFileKind::kLink;
    struct stat target {};
    if (stat(path.c_str(), &target) == 0) {
      state.identity = identityOf(target);
      if (S_ISREG(target.st_mode) && nobodyMayWrite(target.st_mode))
        state.refusal = kReadOnlyFile;
      else if (S_ISREG(target.st_mode) && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        state.refusal = errorText(errno);
    }
  } else {
    state.identity.known = true;
    state.identity.volume = static_cast<std::uint64_t>(makedev(stx.stx_dev_major, stx.stx_dev_minor));
    state.identity.index = stx.stx_ino;
    if (S_ISDIR(mode)) {
      state.kind = NodeFileKind::kOther;
      state.refusal = kFolderInTheWay;
      return state;
    }
    if (!S_ISREG(mode)) {
      state.kind = NodeFileKind::kOther;
      state.refusal = kNotRegularFile;
      return state;
    }
    state.kind = NodeFileKind::kRegular;
    state.mode = static_cast<std::uint32_t>(mode & 07777);
    state.owner = static_cast<std::int64_t>(stx.stx_uid);
    state.group = static_cast<std::int64_t>(stx.stx_gid);
    const std::uint64_t kept = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    if (nobodyMayWrite(mode))
      state.refusal = kReadOnlyFile;
    else if ((stx.stx_attributes & stx.stx_attributes_mask & kept) != 0)
      state.refusal = kImmutableFile;
    else if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
      state.refusal = errorText(errno);
  }
  if (state.refusal.empty() && othersEntry) state.refusal = kStickyFolder;
  if (state.refusal.empty()) state.refusal = folder.refusal;
  return state;
}

bool beginReplacement(Replacement& replacement, const std::string& name,
                      const NodeFileState& old, const SourceFile& source) {
  replacement.target = filePath(name);
  replacement.reason.clear();
  replacement.made = false;
  replacement.specialBits = 0;
  const auto process = static_cast<unsigned long>(getpid());
  // A name of ours left by a run that was killed outright, or planted, is
  // passed over: O_EXCL never opens or follows what exists. A node name too
  // long to take our ending gets a short temporary name.
  bool shortName = false;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    if (attempt == 100) return fail(replacement.reason);
    replacement.temporary = temporaryPath(replacement.target, process, attempt, shortName);
    replacement.slot = takeSlot(replacement.temporary);
    if (replacement.slot < 0) {
      replacement.reason = errorText(EMFILE);
      return false;
    }
    // Only the runner may read it until it has the old node file's own
    // access; a new node file's is known at once.
    const mode_t mode = old.kind == NodeFileKind::kRegular ? 0600 : source.newMode;
    fd = open(replacement.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) break;
    const int error = errno;
    releaseSlot(replacement.slot);
    if (error == ENAMETOOLONG && !shortName) {
      shortName = true;
      attempt = -1;
    } else if (error != EEXIST) {
      replacement.temporary.clear();
      replacement.reason = errorText(error);
      return false;
    }
  }
  replacement.handle = fd;
  replacement.made = true;
  if (!keepAccess(fd, replacement.target, old, replacement.specialBits, replacement.reason)) {
    abandonReplacement(replacement);
    return false;
  }
  return true;
}

bool writeReplacement(Replacement& replacement, std::string_view bytes) {
  const int fd = static_cast<int>(replacement.handle);
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(replacement.reason);
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

void startWriteback(Replacement& replacement) {
  // Only a hint to the kernel: the fdatasync in closeReplacement is what
  // makes sure, so a failure here changes nothing.
  sync_file_range(static_cast<int>(replacement.handle), 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool closeReplacement(Replacement& replacement, bool durable) {
  const int fd = static_cast<int>(replacement.handle);
  replacement.handle = -1;
  struct stat st {};
  const bool kept = replacement.specialBits == 0 ||
                    (fstat(fd, &st) == 0 &&
                     fchmod(fd, (st.st_mode & 07777) | static_cast<mode_t>(replacement.specialBits)) == 0) ||
                    fail(replacement.reason);
  const bool synced = kept && (!durable || fdatasync(fd) == 0 || fail(replacement.reason));
  const bool closed = close(fd) == 0 || fail(replacement.reason);
  return synced && closed;
}

bool finishReplacement(Replacement& replacement, bool) {
  if (rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0) {
    fail(replacement.reason);
    removeTemporary(replacement);
    return false;
  }
  releaseSlot(replacement.slot);
  replacement.temporary.clear();
  return true;
}

void abandonReplacement(Replacement& replacement) {
  if (replacement.handle >= 0) close(static_cast<int>(replacement.handle));
  replacement.handle = -1;
  if (!replacement.temporary.empty()) removeTemporary(replacement);
}

bool syncFolder(const std::string& folder, std::string& reason) {
  const fs::path path = folder.empty() ? fs::path(".") : filePath(folder);
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(reason);
  const bool synced = fsync(fd) == 0 || fail(reason);
  return (close(fd) == 0 || fail(reason)) && synced;
}

void installInterruptCleanup() {
  // A standard stream closed at the start would be the first descriptor a
  // file of ours gets, and the report would be written into a node file.
  // /dev/null opened for reading keeps its place, and writes to it fail.
  for (int fd = 0; fd <= 2; ++fd) {
    // The lowest free descriptor is taken, and those below are open.
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDONLY);
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                           SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL}) {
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
