// Running the real cfgfan binary from a test (POSIX hosts).
#ifndef CFGFAN_TESTS_RUN_BINARY_H_
#define CFGFAN_TESTS_RUN_BINARY_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// What a run of the cfgfan binary left behind.
struct RunResult {
  std::string out;  // standard output; both channels in order when merged
  std::string err;  // standard error, empty when merged
  int status = -1;  // exit status, or -1 when it did not exit normally
};

// Runs the cfgfan binary in `dir` with `args`, standard input closed.
// With `merged`, standard output and standard error share one pipe; a
// nonzero `addressSpace` limits the size of the process's memory in bytes.
RunResult runBinary(const std::filesystem::path& dir,
                    const std::vector<std::string>& args, bool merged = false,
                    std::size_t addressSpace = 0);

#endif  // CFGFAN_TESTS_RUN_BINARY_H_
