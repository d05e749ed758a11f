// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The life of a node file's new file (Replacement, in platform_new_file.h),
// the same on every host over the host's primitives. A node file is replaced through
// a new file beside it, which is renamed over it only when complete, so
// that the node file is at every moment either its old bytes or its new
// ones. The states a replacement passes through, and what an interrupt
// finds in each:
//  1. begun: the new file's name is on the list of pending files before the
//     file is made, so a signal at any moment after removes it (or finds
//     no file yet, and removes nothing);
//  2. written, its writeback started, then closed (synced first when
//     durable, on one of the threads that sync a batch while the next is
//     written): still on the list, its node file untouched;
//  3. finished: renamed over the node file, then taken off the list (in one
//     step as the handler sees it); a signal between the two finds no file
//     under that name;
//  4. abandoned: removed, then taken off the list.
//
// The list of pending files, the rule: it holds at most
// kMaxPendingReplacements names, each set and cleared with one atomic store
// (under a lock on Windows, whose handler runs on a thread of its own), so
// the handler never sees half of one. Only the thread that runs the program
// sets or clears a name; the threads that sync never touch the list and
// never take a signal.
#ifndef CFGFAN_REPLACEMENT_H_
#define CFGFAN_REPLACEMENT_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"
#include "platform_new_file.h"

// The temporary name beside `target` (a name in its folder) for this
// process, node (`serial`) and attempt: the target's whole name, then
// ".cfgfan-" and those numbers after dashes (the attempt's only past the
// first), so that it is never the name of a node file of the run, which
// differ only in digits. The short form, for a name too long to take that
// ending, is the ending alone with the node's serial: far shorter than any
// node file's name, and one a node.
std::filesystem::path temporaryPath(const std::filesystem::path& target, unsigned long process,
                                    long long serial, int attempt, bool shortForm);

// Of a name in a folder: where it is a temporary name that temporaryPath
// made for another process than `process`, the name it stands beside (the
// node file's, or empty for the short form); else nothing.
std::optional<std::string_view> temporaryNameBase(std::string_view entry, unsigned long process);

// Creates a new, empty temporary file beside the node file `name` in
// `folder`, never opening or following anything that exists already, and
// gives it, before any content, who may read and write the node file: an
// existing regular file's owner, group, mode, ACL (none where it had none)
// and extended attributes (setuid and setgid only when owner and group are
// both kept), or a new file's `source.newMode`. `serial`, different for
// each node of a run, keeps the temporary names of one folder apart.
// Returns false, leaving nothing behind, when it cannot be made (`made`
// false; `busy` when only a descriptor or a place on the list was lacking)
// or given the old file's access (`made` true).
bool beginReplacement(Replacement& replacement, const NodeFolder& folder, const std::string& name,
                      const NodeFileState& old, const SourceFile& source, long long serial);

// Writes the pieces, in order, to the temporary file, in one call where the
// host has one. Returns false when not all of them could be written (a full
// disk, a size limit).
bool writeReplacement(Replacement& replacement, const std::vector<std::string_view>& pieces);

// Starts writing the temporary file's data to the disk without waiting, so
// that many files written in a row reach the disk together.
void startWriteback(Replacement& replacement);

// Gives the temporary file again what its first write took from it (setuid,
// setgid, a file capability), then, when `durable`, puts its data and
// metadata on the disk; on Windows it is closed too, on POSIX it stays open
// (and locked: no later run takes it for a stopped run's) until
// finishReplacement. Returns false when any of it fails. Safe on the
// threads that sync a batch.
bool closeReplacement(Replacement& replacement, bool durable);

// Renames the temporary file over the node file and closes it, its lock
// held until the rename is done. Returns false when the rename, or a close
// before it, fails; the temporary file is then removed (`leftBehind` where
// it could not be) and the node file keeps its old bytes.
bool finishReplacement(Replacement& replacement, bool durable);

// Closes and removes the temporary file; the node file keeps its old bytes.
void abandonReplacement(Replacement& replacement);

#endif  // CFGFAN_REPLACEMENT_H_
