#include "test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::string tmpl = (fs::temp_directory_path() / "cfgfan-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Tests make files read-only; give the owner write access back first.
  for (const auto& entry : fs::recursive_directory_iterator(path, ec))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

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
    if (addressSpace != 0) {
      const rlimit limit = {addressSpace, addressSpace};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  RunResult result;
  result.out = readAll(outPipe[0]);
  close(outPipe[0]);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  if (!merged) {
    result.err = readFile(errPath);
    std::error_code ec;
    fs::remove(errPath, ec);
  }
  return result;
}
