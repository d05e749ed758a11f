#include "run_binary.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>
#include <stdexcept>
#include <system_error>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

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

}  // namespace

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
  // pipe can never wait on the other.
  const fs::path errPath = dir.parent_path() / (dir.filename().string() + ".stderr");
  int outPipe[2];
  if (pipe(outPipe) != 0) throw std::runtime_error("pipe failed");

  std::vector<char*> argv;
  std::string program = CFGFAN_BINARY;
  argv.push_back(program.data());
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int errFd = merged ? outPipe[1]
                             : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int nullFd = open("/dev/null", O_RDONLY);
    if (errFd < 0 || nullFd < 0 || chdir(dir.c_str()) != 0 ||
        dup2(nullFd, 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(errFd, 2) < 0)
      _exit(127);
    close(outPipe[0]);
    const auto limit = [](int resource, std::size_t bytes) {
      const rlimit value = {bytes, bytes};
      return bytes == 0 || setrlimit(resource, &value) == 0;
    };
    if (!limit(RLIMIT_AS, options.addressSpace) || !limit(RLIMIT_FSIZE, options.fileSize))
      _exit(127);
    for (const int interrupt : {SIGINT, SIGTERM, SIGHUP}) signal(interrupt, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  if (options.signal != 0) {
    std::this_thread::sleep_for(options.delay);
    kill(pid, options.signal);
  }
  RunResult result;
  result.out = readAll(outPipe[0]);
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
