// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// What the platform files share among themselves, and no stage needs.
#ifndef CFGFAN_PLATFORM_INTERNAL_H_
#define CFGFAN_PLATFORM_INTERNAL_H_

#include <filesystem>
#include <string>

// The path of a file name, as the host's file functions take it; on Windows
// the name is in the console's ANSI code page.
std::filesystem::path hostPath(const std::string& name);

// The path a file name stands for: blanks at its start are ignored, as DOS
// ignores them.
std::filesystem::path filePath(const std::string& name);

// The host's words for a folder opened as a file.
std::string folderAsFileText();

// The temporary name beside `target` (a name in its folder) for this
// process, node (`serial`) and attempt. It ends in text that holds a
// non-digit after the target's whole name, so that it is never the name of
// a node file of the run, which differ only in digits. The short form, for
// a name too long to take that ending, is the ending alone with the node's
// serial: far shorter than any node file's name, and one a node.
std::filesystem::path temporaryPath(const std::filesystem::path& target, unsigned long process,
                                    long long serial, int attempt, bool shortForm);

#endif  // CFGFAN_PLATFORM_INTERNAL_H_
