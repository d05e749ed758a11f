// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// What a folder holds, to tell that a run changed nothing in it (POSIX hosts).
#ifndef CFGFAN_TESTS_SNAPSHOT_H_
#define CFGFAN_TESTS_SNAPSHOT_H_

#include <filesystem>
#include <string>

// Everything a run could change in a folder, its own times included: each
// entry's kind, size, mode, inode and times, and what a link points at.
// Access times are left out where looking reads: the configuration file's
// (named `config` in `dir`, under any name), which the run reads, and those
// of folders and links, which any look through them reads; and every file's
// without `accessTimes`, for a run that reads the node files.
std::string snapshot(const std::filesystem::path& dir, const std::string& config,
                     bool accessTimes = true);

#endif  // CFGFAN_TESTS_SNAPSHOT_H_
