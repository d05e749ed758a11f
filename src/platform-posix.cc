// On POSIX hosts the shell has split the command line already.
#include "platform.h"

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

std::filesystem::path hostPath(const std::string& name) {
  return std::filesystem::path(name);
}
