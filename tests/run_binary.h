// Running the real cfgfan binary from a test (POSIX hosts).
#ifndef CFGFAN_TESTS_RUN_BINARY_H_
#define CFGFAN_TESTS_RUN_BINARY_H_

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// What a run of the cfgfan binary left behind.
struct RunResult {
  std::string out;  // standard output; both channels in order when merged
  std::string err;  // standard error, empty when merged
  int status = -1;  // exit status, or -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, if one did
};

// How the binary is run.
struct RunOptions {
  bool merged = false;            // standard output and error on one pipe
  std::size_t addressSpace = 0;   // a limit on its memory in bytes, if nonzero
  std::size_t fileSize = 0;       // a limit on the size of files it writes
  int signal = 0;                 // a signal sent to it after `delay`
  std::chrono::microseconds delay{0};
};

// Runs the cfgfan binary in `dir` with `args`, standard input closed.
// With `merged`, standard output and standard error share one pipe; a
// nonzero `addressSpace` limits the size of the process's memory in bytes.
RunResult runBinary(const std::filesystem::path& dir,
                    const std::vector<std::string>& args, bool merged = false,
                    std::size_t addressSpace = 0);

// The same, with any of the options above. Interrupts have their default
// action in the binary, as when it is started from a terminal.
RunResult runBinary(const std::filesystem::path& dir,
                    const std::vector<std::string>& args, const RunOptions& options);

#endif  // CFGFAN_TESTS_RUN_BINARY_H_
