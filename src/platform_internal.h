// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// What the platform files share among themselves, and no stage needs.
#ifndef CFGFAN_PLATFORM_INTERNAL_H_
#define CFGFAN_PLATFORM_INTERNAL_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// The path of a file name, as the host's file functions take it; on Windows
// the name is in the console's ANSI code page.
std::filesystem::path hostPath(const std::string& name);

// The path a file name stands for: blanks at its start are ignored, as DOS
// ignores them.
std::filesystem::path filePath(const std::string& name);

// What ends a folder's name in a path: on POSIX a slash; on Windows a
// backslash, a slash or a drive's colon.
extern const char kFolderSeparators[];

// The host's error code for a folder opened as a file.
int folderAsFileError();

// This process's number, for the temporary names.
unsigned long processNumber();

struct SourceStamp;

// A known stamp of a file of `size` bytes last changed at `changed`, when
// the clock reads `now` (both in nanoseconds since 1970).
SourceStamp stampOf(std::uint64_t size, std::int64_t changed, std::int64_t now);

#endif  // CFGFAN_PLATFORM_INTERNAL_H_
