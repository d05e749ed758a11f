// On Windows the program gets its command line whole and splits it itself,
// and file names are in the ANSI code page.
#include "platform.h"

#include <windows.h>

std::vector<std::string> commandLineArguments(int, char**) {
  return splitCommandTail(skipProgramName(GetCommandLineA()));
}

std::filesystem::path hostPath(const std::string& name) {
  // Converted here rather than by std::filesystem, which would take the
  // bytes for UTF-8 and throw on a name that is not.
  if (name.empty()) return {};
  const int size = static_cast<int>(name.size());
  const int wide = MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
  std::wstring path(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), size, path.data(), wide);
  return std::filesystem::path(path);
}
