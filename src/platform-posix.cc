// POSIX hosts: the shell has split the command line already; node files are
// replaced with rename(2), and signals remove a temporary file left open.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform.h"

namespace fs = std::filesystem;

namespace {

// The temporary file being written, for the signal handler: set only while
// the file may exist, to a name that stays unchanged until it is cleared.
// At worst the handler removes a name that no longer exists, or a file that
// a run killed outright left under this process's name.
std::atomic<const char*> gTemporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free,
              "the signal handler must read the name without a lock");

extern "C" void removeTemporaryAndRaise(int signal) {
  if (const char* temporary = gTemporary.load()) unlink(temporary);
  // The signal stays blocked until the handler returns; then it ends the
  // process with the default action, as if no handler had been there.
  ::signal(signal, SIG_DFL);
  raise(signal);
}

FileIdentity identityOf(const struct stat& st) {
  FileIdentity id;
  id.known = true;
  id.volume = static_cast<std::uint64_t>(st.st_dev);
  id.index = static_cast<std::uint64_t>(st.st_ino);
  return id;
}

bool nobodyMayWrite(const struct stat& st) {
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

void removeTemporary(Replacement& replacement) {
  unlink(replacement.temporary.c_str());
  gTemporary.store(nullptr);
  replacement.temporary.clear();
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

FileIdentity identifyFile(const std::string& name) {
  struct stat st {};
  if (stat(filePath(name).c_str(), &st) != 0) return {};
  return identityOf(st);
}

NodeFileState inspectNodeFile(const std::string& name) {
  // One lstat for the common case, a regular file or none; a second look,
  // through the link, only for a link.
  NodeFileState state;
  const fs::path path = filePath(name);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return state;
  if (S_ISLNK(st.st_mode)) {
    state.kind = NodeFileKind::kLink;
    struct stat target {};
    if (stat(path.c_str(), &target) == 0) {
      state.identity = identityOf(target);
      state.readOnly = S_ISREG(target.st_mode) && nobodyMayWrite(target);
    }
    return state;
  }
  state.identity = identityOf(st);
  if (!S_ISREG(st.st_mode)) {
    state.kind = NodeFileKind::kOther;
    return state;
  }
  state.kind = NodeFileKind::kRegular;
  state.readOnly = nobodyMayWrite(st);
  state.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  state.owner = static_cast<std::int64_t>(st.st_uid);
  state.group = static_cast<std::int64_t>(st.st_gid);
  return state;
}

bool folderIsWritable(const std::string& name) {
  fs::path folder = filePath(name).parent_path();
  if (folder.empty()) folder = ".";
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool beginReplacement(Replacement& replacement, const std::string& name) {
  replacement.target = filePath(name);
  const auto process = static_cast<unsigned long>(getpid());
  // A name of ours left by a run that was killed outright, or planted, is
  // passed over: O_EXCL never opens or follows what exists.
  for (int attempt = 0; attempt < 100; ++attempt) {
    replacement.temporary = temporaryPath(replacement.target, process, attempt);
    gTemporary.store(replacement.temporary.c_str());
    const int fd = open(replacement.temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      replacement.handle = fd;
      return true;
    }
    const int error = errno;
    gTemporary.store(nullptr);
    if (error != EEXIST) break;
  }
  replacement.temporary.clear();
  return false;
}

bool writeReplacement(Replacement& replacement, std::string_view bytes) {
  const int fd = static_cast<int>(replacement.handle);
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

bool finishReplacement(Replacement& replacement, const NodeFileState& old) {
  const int fd = static_cast<int>(replacement.handle);
  replacement.handle = -1;
  bool ok = true;
  if (old.kind == NodeFileKind::kRegular) {
    // Owner and group first, since a change of owner may clear mode bits.
    // Only the superuser may give a file away; anyone may keep the group
    // when they belong to it; what may not be set stays ours.
    const auto owner = static_cast<uid_t>(old.owner);
    const auto group = static_cast<gid_t>(old.group);
    if (fchown(fd, owner, group) != 0) (void)fchown(fd, static_cast<uid_t>(-1), group);
    ok = fchmod(fd, static_cast<mode_t>(old.mode)) == 0;
  }
  ok = close(fd) == 0 && ok;
  ok = ok && rename(replacement.temporary.c_str(), replacement.target.c_str()) == 0;
  if (!ok) {
    removeTemporary(replacement);
    return false;
  }
  gTemporary.store(nullptr);
  replacement.temporary.clear();
  return true;
}

void abandonReplacement(Replacement& replacement) {
  if (replacement.handle >= 0) close(static_cast<int>(replacement.handle));
  replacement.handle = -1;
  if (!replacement.temporary.empty()) removeTemporary(replacement);
}

void installInterruptCleanup() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = removeTemporaryAndRaise;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}
