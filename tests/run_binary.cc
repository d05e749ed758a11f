// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "run_binary.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <stdexcept>
#include <system_error>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Reads until end of file, so it returns once no process holds the pipe's write end open. A read
// interrupted by a signal (EINTR) is tried again; another error ends the loop with the bytes got
// so far.
std::string readAll(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return bytes;
    }
  }
}

// A copy of the program that any user may run, for the runs as another
// user: the build's own may stand below a folder that only its builder may
// enter (a clone in root's home or in a mktemp -d folder).
struct SharedCopy {
  fs::path folder, program;
  // mkdtemp fills in the X's in place and makes the folder for its owner alone, so both the folder
  // and the program are opened to 0755 afterwards; without that another user could not reach the
  // copy.
  SharedCopy() {
    std::string pattern = (fs::temp_directory_path() / "cfgfan-bin-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for the program");
    folder = pattern;
    program = folder / "cfgfan";
    fs::copy_file(CFGFAN_BINARY, program);
    fs::permissions(folder, fs::perms(0755));
    fs::permissions(program, fs::perms(0755));
  }
  // The error_code form keeps a failed removal from throwing out of the destructor.
  ~SharedCopy() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// The copy is made at the first call and removed when the test program exits. Callers ask for it
// before they fork: a child ends by exec or _exit, which run no destructors, so the parent's copy
// stays.
const fs::path& sharedProgram() {
  static const SharedCopy copy;
  return copy.program;
}

}  // namespace

// Tries it out in a child, since a process that has given up root cannot take it back. The child's
// exit status carries the answer: 0 for yes, 1 when it could not change user, 2 when the program
// or the temporary folder is out of reach.
std::string whyCannotRunAs(int user, int group) {
  const fs::path& program = sharedProgram();
  const fs::path scenes = fs::temp_directory_path();
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    // Groups go first: after setuid the process no longer has the right to change them.
    if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(group)) != 0 ||
        setuid(static_cast<uid_t>(user)) != 0)
      _exit(1);
    _exit(access(program.c_str(), X_OK) == 0 && access(scenes.c_str(), W_OK | X_OK) == 0 ? 0 : 2);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) return "";
  if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 1)
    return "the tests cannot become user " + std::to_string(user) + " (they need root)";
  return "user " + std::to_string(user) + " cannot run " + program.string() + " or write " +
         scenes.string() + ": a folder above them is closed to that user";
}

// Files may come and go while this walks, so errors go to ec and end the walk with the count so
// far; a folder that cannot be opened counts as 0.
std::size_t pendingFilesIn(const fs::path& dir) {
  std::size_t count = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().find(".cfgfan-") != std::string::npos) ++count;
  return count;
}

RunResult runBinary(const fs::path& dir, const std::vector<std::string>& args,
                    bool merged, std::size_t addressSpace) {
  RunOptions options;
  options.merged = merged;
  options.addressSpace = addressSpace;
  return runBinary(dir, args, options);
}

RunResult runBinary(const fs::path& dir, const std::vector<std::string>& args,
                    const RunOptions& options) {
  const bool merged = options.merged;
  // Standard error goes to a file when it is not merged, so that reading one
  // pipe can never wait on the other: a file of each run's own, since runs
  // in one folder may be made at once from several threads.
  static std::atomic<unsigned> runs{0};
  const fs::path errPath = dir.parent_path() / (dir.filename().string() + "." + std::to_string(getpid()) + "-" +
                                                std::to_string(runs++) + ".stderr");
  int outPipe[2];
  if (pipe(outPipe) != 0) throw std::runtime_error("pipe failed");

  std::vector<char*> argv;
  std::vector<std::string> copies(options.wrapper);
  copies.push_back(options.user >= 0 ? sharedProgram().string() : std::string(CFGFAN_BINARY));
  copies.insert(copies.end(), args.begin(), args.end());
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment(options.environment);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int errFd = merged ? outPipe[1]
                             : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int nullFd = open("/dev/null", O_RDONLY);
    using Output = RunOptions::Output;
    const int outFd = options.output == Output::kFull ? open("/dev/full", O_WRONLY) : outPipe[1];
    if (errFd < 0 || nullFd < 0 || outFd < 0 || chdir(dir.c_str()) != 0 ||
        dup2(nullFd, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0)
      _exit(127);
    close(outPipe[0]);
    if (options.output == Output::kClosed) close(1);
    if (options.umask >= 0) umask(static_cast<mode_t>(options.umask));
    if (options.group >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.group)) != 0))
      _exit(127);
    if (options.user >= 0 && setuid(static_cast<uid_t>(options.user)) != 0) _exit(127);
    const auto limit = [](int resource, std::size_t bytes) {
      const rlimit value = {bytes, bytes};
      return bytes == 0 || setrlimit(resource, &value) == 0;
    };
    if (!limit(RLIMIT_AS, options.addressSpace) || !limit(RLIMIT_FSIZE, options.fileSize) ||
        !limit(RLIMIT_NOFILE, options.openFiles))
      _exit(127);
    const rlimit noCore = {0, 0};  // a signal that dumps core leaves no file in the folder
    setrlimit(RLIMIT_CORE, &noCore);
    for (std::string& setting : environment) putenv(setting.data());
    for (int number = 1; number < NSIG; ++number) signal(number, SIG_DFL);
    if (options.ignoredSignal != 0) signal(options.ignoredSignal, SIG_IGN);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  const auto running = [pid] {
    siginfo_t info {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  };
  if (options.signal != 0 && (options.signalWhenPending > 0 || options.signalWhenThreads)) {
    // Looked for until the run has ended; a run that never has a file
    // pending gets no signal, which the test then sees.
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    const auto due = [&] {
      if (!options.signalWhenThreads) return pendingFilesIn(dir) >= options.signalWhenPending;
      std::error_code ec;
      std::size_t count = 0;
      for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) ++count;
      return count > 1;
    };
    while (!due() && running()) {
    }
    kill(pid, options.signal);
  } else if (options.signal != 0) {
    // A run that ends before the delay (a watchdog's) is not waited for.
    const auto due = std::chrono::steady_clock::now() + options.delay;
    for (auto now = std::chrono::steady_clock::now(); now < due && running();
         now = std::chrono::steady_clock::now())
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(due - now, std::chrono::milliseconds(1)));
    kill(pid, options.signal);
  }
  RunResult result;
  if (options.output == RunOptions::Output::kFirstLine) {
    char c = 0;
    while (read(outPipe[0], &c, 1) == 1 && (result.out.push_back(c), c != '\n')) {
    }
  } else {
    result.out = readAll(outPipe[0]);
  }
  close(outPipe[0]);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  if (!merged) {
    result.err = readFile(errPath);
    std::error_code ec;
    fs::remove(errPath, ec);
  }
  return result;
}

// The options come by value, so the added setting does not reach the caller's. The counts file
// stands beside dir, not in it, and is read as pairs of name and number: "open 3 write 5" gives
// open 3 and write 5.
std::map<std::string, long> countHostCalls(const fs::path& dir, const std::vector<std::string>& args,
                                           RunOptions options) {
  const fs::path counts = dir.parent_path() / (dir.filename().string() + ".counts");
  options.environment.push_back("CFGFAN_FAULT_COUNTS=" + counts.string());
  runBinary(dir, args, options);
  std::map<std::string, long> uses;
  std::istringstream in(readFile(counts));
  std::string call;
  for (long n = 0; in >> call >> n;) uses[call] = n;
  std::error_code ec;
  fs::remove(counts, ec);
  return uses;
}

fs::path straceProgram() {
  for (const char* candidate : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"})
    if (access(candidate, X_OK) == 0) return candidate;
  return {};
}

// Needs an installed strace: with an empty straceProgram() the exec fails and the run's status is
// 127. The log stands beside dir, so it does not show among the files of the run.
std::vector<std::string> traceRun(const fs::path& dir, const std::vector<std::string>& args,
                                  const std::string& calls, RunResult* result, std::vector<long>* threads) {
  const fs::path log = dir.parent_path() / (dir.filename().string() + ".trace");
  RunOptions options;
  options.wrapper = {straceProgram().string(), "-f", "-qq", "-y", "-e", "trace=" + calls, "-o",
                     log.string()};
  // The leak checker of a sanitized build cannot work under strace.
  options.environment = {sanitizerOptions(":detect_leaks=0")};
  const RunResult run = runBinary(dir, args, options);
  if (result) *result = run;
  std::vector<std::string> lines;
  std::map<long, std::string> begun;  // by thread: a call that has not ended yet
  std::istringstream in(readFile(log));
  const std::regex unfinished("^(.*) <unfinished \\.\\.\\.>$"), resumed("^<\\.\\.\\. [a-z0-9_]+ resumed>(.*)$");
  for (std::string line; std::getline(in, line);) {
    // Each line begins with its thread's number.
    const std::size_t blank = line.find(' ');
    const long thread = std::atol(line.substr(0, blank).c_str());
    std::string call = line.substr(line.find_first_not_of(' ', blank));
    std::smatch m;
    // The first half waits under its thread's number until that thread's "resumed" line comes.
    // "write(3, <unfinished ...>" and then "<... write resumed>"x", 1) = 1" become "write(3,"x",
    // 1) = 1", stored at the place of the second line.
    if (std::regex_match(call, m, unfinished)) {
      begun[thread] = m[1];
      continue;
    }
    if (std::regex_match(call, m, resumed)) {
      call = begun[thread] + m[1].str();
      begun.erase(thread);
    }
    lines.push_back(call);
    // Pushed together with the line, so the same index fits both lists, provided the caller passes
    // an empty one.
    if (threads) threads->push_back(thread);
  }
  std::error_code ec;
  fs::remove(log, ec);
  return lines;
}

struct stat statOf(const fs::path& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// Reads values of up to 4096 bytes. An attribute that exists but is empty gives an empty string,
// which differs from "(none)".
std::string attribute(const fs::path& path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t size = lgetxattr(path.c_str(), name, value.data(), value.size());
  return size < 0 ? "(none)" : value.substr(0, static_cast<std::size_t>(size));
}

bool runCommand(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The -1 defaults stay unless both conditions hold, and runBinary takes -1 as leaving the user and
// group alone.
Nobody nobody() {
  Nobody who;
  const passwd* entry = getpwnam("nobody");
  if (geteuid() == 0 && entry) {
    who.user = static_cast<int>(entry->pw_uid);
    who.group = static_cast<int>(entry->pw_gid);
  }
  return who;
}

// The text in more must bring its own leading colon. With "abort_on_error=1" set,
// ":detect_leaks=0" gives "ASAN_OPTIONS=abort_on_error=1:detect_leaks=0".
std::string sanitizerOptions(const std::string& more) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (asan ? asan : "") + more;
}
