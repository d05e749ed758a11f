// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// What the platform files share among themselves, and no stage needs.
#ifndef CFGFAN_PLATFORM_INTERNAL_H_
#define CFGFAN_PLATFORM_INTERNAL_H_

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

// The steps of beginning a replacement are the same on every host
// (platform.cc); these are the host's part of them.
struct NodeFolder;
struct NodeFileState;
struct Replacement;
struct SourceFile;

// The node file's name as the host's calls on its folder take it (in the
// folder, or whole). Returns false with the reason when there is none.
bool replacementTarget(Replacement& replacement, const NodeFolder& folder, const std::string& name);

// Whether a temporary name beside the target would be too long for its
// folder, so that the short form is taken at once.
bool needsShortName(const Replacement& replacement, const NodeFolder& folder);

// Puts the replacement's temporary name on the list of pending files;
// false when the list is full. releasePending takes it off.
bool takePending(Replacement& replacement);
void releasePending(Replacement& replacement);

// What became of making the temporary file.
enum class Making {
  kMade,     // made and open in `handle`
  kTaken,    // something stands at the name already: try another
  kTooLong,  // the name is too long: try the short form
  kFailed,   // not made; `reason` (and `busy`) say why
};

// Opens the old node file (a regular file), before the new file is made,
// to read who may use it from the file itself. Returns false with the
// reason where it cannot be read, or is no longer the file looked at.
// dropOldFile closes it again, at every end of beginReplacement.
bool openOldFile(Replacement& replacement, const NodeFolder& folder, const NodeFileState& old);
void dropOldFile(Replacement& replacement);

// Makes the temporary file new, never opening or following what exists,
// letting nobody in for a moment whom the finished file would not let in:
// private to the runner, or (on POSIX) with the mode it will have where
// the new file then shows the owner and group that mode is meant for.
Making makeTemporary(Replacement& replacement, const NodeFolder& folder, const NodeFileState& old,
                     const SourceFile& source);

// Gives the new file, before any content, who may read and write the old
// node file. Returns false with the reason when that cannot be kept.
// A new node file gets the configuration file's owner and group where the
// runner may give them, and never gives a group or others more than the
// configuration file does.
bool keepAccess(Replacement& replacement, const NodeFolder& folder, const NodeFileState& old,
                const SourceFile& source);

// This process's number, for the temporary names.
unsigned long processNumber();

#endif  // CFGFAN_PLATFORM_INTERNAL_H_
