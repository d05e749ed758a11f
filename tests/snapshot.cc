// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "snapshot.h"

#include <sys/stat.h>

#include <sstream>

namespace fs = std::filesystem;

// Writes a line for the folder itself and then one for each entry below it, in the order the
// iterator gives them. A snapshot is meant to be compared with another as one string.
std::string snapshot(const std::filesystem::path& dir, const std::string& config, bool accessTimes) {
  std::ostringstream out;
  struct stat st {}, source {};
  lstat(dir.c_str(), &st);
  // Follows a link, so `source` has the inode of the file it leads to.
  stat((dir / config).c_str(), &source);
  out << ". " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << "\n";
  for (const fs::path& entry : fs::recursive_directory_iterator(dir)) {
    lstat(entry.c_str(), &st);
    out << entry.lexically_relative(dir).string() << " " << (st.st_mode & S_IFMT) << " "
        << (st.st_mode & 07777) << " " << st.st_size << " " << st.st_ino << " "
        << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << " " << st.st_ctim.tv_sec << "."
        << st.st_ctim.tv_nsec;
    // Comparing inodes also catches a hard link to the configuration file.
    if (accessTimes && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode) && st.st_ino != source.st_ino)
      out << " " << st.st_atim.tv_sec << "." << st.st_atim.tv_nsec;
    if (S_ISLNK(st.st_mode)) out << " -> " << fs::read_symlink(entry).string();
    out << "\n";
  }
  return out.str();
}
