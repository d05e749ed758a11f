// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// POSIX hosts (Linux: statx, sync_file_range): the process's own facts
// and the helpers the Linux files share. The shell has split the command
// line already. The other jobs have a file each: platform-linux-walk.cc
// (reaching a folder or file under the trust rules), -folder.cc (a node
// folder and the look at a node file), -read.cc (the configuration file and
// node files read), -access.cc (who may use a new file), -replace.cc (the
// new file's writing, rename and a stopped run's files) and -signals.cc
// (the pending list and the signal handler).
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "reasons.h"
#include "platform_internal.h"
#include "platform_linux.h"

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

// The same, with the step that failed.
bool failIn(std::string& reason, const char* step) {
  reason = inStep(errorText(errno), step);
  return false;
}

// The same, as a refusal.
bool refuse(Refused& refusal) {
  refusal = hostRefusal(errno);
  return false;
}

int closeOnce(int fd) {
  // On Linux a close interrupted by a signal has closed the descriptor all
  // the same: it is never closed again.
  const int result = close(fd);
  return result != 0 && errno == EINTR ? 0 : result;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

std::filesystem::path hostPath(const std::string& name) {
  return std::filesystem::path(name);
}

const char kFolderSeparators[] = "/";

namespace {

// strerror_r's text in either of its forms: the GNU one returns it, the
// POSIX one fills the buffer. Safe on the threads that sync a batch.
[[maybe_unused]] const char* errorTextOf(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* errorTextOf(const char* text, const char*) { return text; }

}  // namespace

std::string errorText(int code) {
  char buffer[256] = "";
  return errorTextOf(strerror_r(code, buffer, sizeof buffer), buffer);
}

int lastError() { return errno; }

// Linux takes a command line's bytes as they are: one code page.
std::string inDosCodePage(const std::string&) { return std::string(); }

bool userIsInGroup(std::int64_t user, std::int64_t group) {
  std::vector<char> buffer(16384);
  passwd account{};
  passwd* found = nullptr;
  if (getpwuid_r(static_cast<uid_t>(user), &account, buffer.data(), buffer.size(), &found) != 0 || !found)
    return false;
  if (static_cast<std::int64_t>(account.pw_gid) == group) return true;
  const std::string name = account.pw_name;
  std::vector<char> more(65536);
  struct group entry {};
  struct group* listed = nullptr;
  if (getgrgid_r(static_cast<gid_t>(group), &entry, more.data(), more.size(), &listed) != 0 || !listed)
    return false;
  for (char** member = entry.gr_mem; member && *member; ++member)
    if (name == *member) return true;
  return false;
}

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

int folderAsFileError() { return EISDIR; }

std::string outOfMemoryText() { return errorText(ENOMEM); }

void adviseLargeBuffer(void* buffer, std::size_t size) {
  // Only whole large pages inside the buffer can be backed so.
  constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kLargePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

std::uint64_t fileSizeLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::string fileTooLargeText() { return errorText(EFBIG); }

std::size_t openFileLimit(std::size_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::numeric_limits<std::size_t>::max();
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(limit.rlim_cur);
}

unsigned long processNumber() { return static_cast<unsigned long>(getpid()); }
