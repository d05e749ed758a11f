// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Running the real cfgfan binary from a test (POSIX hosts).
#ifndef CFGFAN_TESTS_RUN_BINARY_H_
#define CFGFAN_TESTS_RUN_BINARY_H_

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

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
  std::size_t openFiles = 0;      // a limit on the descriptors it may hold
  int signal = 0;                 // a signal sent to it after `delay`
  std::chrono::microseconds delay{0};
  // If nonzero, send `signal` once this many temporary files of cfgfan's
  // stand in the folder the run is started in, instead of after `delay`.
  std::size_t signalWhenPending = 0;
  // Send `signal` once the binary runs more than one thread (it syncs a
  // batch), instead of after `delay`.
  bool signalWhenThreads = false;
  int ignoredSignal = 0;          // a signal ignored when the binary starts
  int umask = -1;                 // the umask it starts with, if not -1
  int user = -1, group = -1;      // run as this user and group, if not -1
  // Standard output: a pipe read to the end, a pipe closed after its first
  // line (as `| head -1` does), /dev/full, or closed.
  enum class Output { kPipe, kFirstLine, kFull, kClosed } output = Output::kPipe;
  // A command the binary is run under, such as strace and its options.
  std::vector<std::string> wrapper;
  std::vector<std::string> environment;  // NAME=value, set for the binary

};

// How many temporary files of cfgfan's stand anywhere under `dir`.
std::size_t pendingFilesIn(const std::filesystem::path& dir);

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

// Why the binary cannot be run as `user` and `group` (RunOptions), or empty
// when it can: runBinary runs a copy of it in the system's temporary folder
// then, which that user must reach, as it must reach the scenes there.
std::string whyCannotRunAs(int user, int group);

// How often the binary used each host call that the fault library can make
// fail, in a run with `args` and `options` (which must load the library):
// the library's count, by the call's name.
std::map<std::string, long> countHostCalls(const std::filesystem::path& dir,
                                           const std::vector<std::string>& args, RunOptions options);

// The path of strace, or an empty path where it is not installed.
std::filesystem::path straceProgram();

// Runs the binary under strace, tracing `calls` (strace's -e trace= list)
// in every thread with descriptors shown as paths (-y). Returns the trace, a
// call a line, each where the call ended (a call that another thread's
// interrupted is put together again), and in `threads` the thread of each.
std::vector<std::string> traceRun(const std::filesystem::path& dir,
                                  const std::vector<std::string>& args, const std::string& calls,
                                  RunResult* result = nullptr, std::vector<long>* threads = nullptr);

// What lstat says of a path (a link's own for a link; zeros where it fails).
struct stat statOf(const std::filesystem::path& path);

// The extended attribute `name` of a path, a link's own; "(none)" where it
// has none.
std::string attribute(const std::filesystem::path& path, const char* name);

// Runs a shell command quietly. Returns whether it succeeded.
bool runCommand(const std::string& command);

// The user nobody and its group, or -1 where the tests cannot become it
// (they do not run as root, or there is no such user).
struct Nobody {
  int user = -1, group = -1;
};
Nobody nobody();

// ASAN_OPTIONS for a run, as the test's own with `more` added.
std::string sanitizerOptions(const std::string& more);

#endif  // CFGFAN_TESTS_RUN_BINARY_H_
