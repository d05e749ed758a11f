// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// A node file's new file, and the host's primitives for it, which
// replacement.cc puts together into its life: each does one thing to the
// file and says how that went, and keeps what it must remember in the
// Replacement's `host`.
#ifndef CFGFAN_PLATFORM_NEW_FILE_H_
#define CFGFAN_PLATFORM_NEW_FILE_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform_state.h"

struct NodeFolder;
struct NodeFileState;
struct SourceFile;

// A node file being replaced.
struct Replacement {
  std::intptr_t folder = -1;        // its NodeFolder's handle
  std::filesystem::path target;     // the node file: in the folder, or whole
  std::filesystem::path temporary;  // the new file while it exists, likewise
  std::intptr_t handle = -1;        // its open descriptor or handle
  int slot = -1;                    // its place on the list of pending files
  bool made = false;                // the temporary file was made
  bool busy = false;                // not made for want of a free descriptor
  bool heldOpen = false;            // not renamed: another program holds the node file (Windows)
  std::string reason;               // why the step that failed did
  bool closedWhole = false;         // closed, and synced when asked (closeReplacement)
  // The temporary file's name in its folder, where it could not be removed,
  // and why: the sysop is told, to remove it.
  std::string leftBehind, leftBehindReason;
  HostNewFile host;  // the host's own, between its calls
};


// A host call that failed: the host's error code, and the step it was in
// for the reason a warning gives (none where the words say enough).
struct HostFailure {
  int code = 0;  // 0: nothing failed
  const char* step = nullptr;
  explicit operator bool() const { return code != 0; }
};

// Puts a name in an open folder (its handle; whole paths on Windows) on the
// list of pending files, in `slot`. Returns 0, or the host's code for too
// many open files when the list is full. releasePendingSlot takes it off
// (-1 after; nothing for -1).
int takePendingSlot(std::intptr_t folder, const std::filesystem::path& name, int& slot);
void releasePendingSlot(int& slot);

// The node file's name as the host's calls on its folder take it (in the
// folder, or whole), in `target`. Returns false with the reason when there
// is none.
bool replacementTarget(Replacement& replacement, const NodeFolder& folder, const std::string& name);

// Whether a temporary name beside the target would be too long for its
// folder, so that the short form is taken at once.
bool needsShortName(const Replacement& replacement, const NodeFolder& folder);

// What became of making the temporary file.
enum class Making {
  kMade,     // made and open in `handle`
  kTaken,    // something stands at the name already: try another
  kTooLong,  // the name is too long: try the short form
  kFailed,   // not made as it must be; `reason` (and `busy`) say why, and
             // a file made all the same is open in `handle`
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

// Writes the pieces, in order, in one call where the host has one.
// Returns 0, or the host's code of the write that failed.
int writeNewFile(Replacement& replacement, const std::vector<std::string_view>& pieces);

// Starts the new file's writeback without waiting; only a hint.
void startNewFileWriteback(Replacement& replacement);

// Gives the new file again what its first write took from it, then syncs
// it when `durable` (and on Windows closes it). Safe on the threads that
// sync a batch.
HostFailure closeNewFile(Replacement& replacement, bool durable);

// Renames the new file over the node file, closing it first where the host
// must (Windows, or a file not synced, whose close reports what a share
// could not write) and keeping its lock held until the rename is done; once
// renamed, takes it off the list of pending files, in one step as the
// interrupt handler sees it.
HostFailure renameNewFile(Replacement& replacement, bool durable);

// Renames the new file over the node file again, after renameNewFile
// failed with an error that isInUseError takes for a file another program
// holds open. Returns what failed, as renameNewFile does.
HostFailure renameNewFileAgain(Replacement& replacement, bool durable);

// Whether a rename's error code may be another program holding the node
// file open, which it may let go of in a moment (Windows: a door that has
// its file open); never on POSIX hosts, where a rename takes no heed of it.
bool isInUseError(int code);

// Closes what of the new file is still open (its handle, a lock).
void closeNewFileHandles(Replacement& replacement);

// Removes the new file. Returns 0, or the host's code of why not.
int removeNewFile(const Replacement& replacement);

// Whether a host's error code says there was nothing at the name.
bool isMissingError(int code);

#endif  // CFGFAN_PLATFORM_NEW_FILE_H_
