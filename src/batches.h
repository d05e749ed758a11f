// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The batch engine: node files' new files, written a batch at a time, each
// batch closed (synced when durable) on a few threads while the next one is
// written, then renamed into place in node order; and the node folders they
// are in, each opened once and synced once after its last rename.
//
// Handing files to the threads, the rule: a thread is given a pointer to
// the Replacement of a PendingFile in `syncing`, and nothing else. Batches
// are deques, which never move an element when they grow, and are swapped
// whole (which moves none either); `syncing` is cleared (by the copy
// writer) only after renameSynced has waited for every file handed over. So a
// pointer a thread holds stays good until the thread has closed its file
// and said so, and the thread that writes never touches a file it has
// handed over until then.
#ifndef CFGFAN_BATCHES_H_
#define CFGFAN_BATCHES_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"

// A batch ends after as many files as may be pending at once (kBatchFiles,
// or fewer where the limit on open files says so: pendingReplacementLimit),
// or once this much has been written, so that syncing waits once for many
// files but little is pending at once.
inline constexpr std::size_t kBatchBytes = 64 * 1024 * 1024;

// A node's new file, from its making to its rename.
struct PendingFile {
  Replacement file;
  std::size_t folder = 0;  // its folder's number among those opened (Batches::folders)
  std::size_t node = 0;    // its node's place in the batch, for the writer's report
  bool renamed = false;    // renameSynced made it the node file
};

// A folder with node files, open while files of the two batches are in it.
struct OpenFolder {
  NodeFolder folder;
  bool renamed = false;             // holds renames not yet synced
  bool lookedForLeftovers = false;  // a stopped run's files in it were looked for
};

// The threads that close a batch's new files, synced: many syncs at once
// share the disk's flushes and the journal's commits, and the writing goes
// on meanwhile. They touch nothing but the files handed to them and never
// take a signal.
struct SyncThreads {
  std::vector<std::thread> threads;
  bool cannotStart = false;  // none could be started: each file is closed in turn
  std::mutex lock;           // guards what follows
  std::condition_variable handed, closed;
  std::deque<Replacement*> waiting;  // handed over, not yet taken
  std::size_t unclosed = 0;          // handed over, not yet closed
  bool ending = false;
};

struct Batches {
  bool durable = true;              // each file synced before its rename
  std::deque<PendingFile> writing;  // the batch being written
  std::deque<PendingFile> syncing;  // the one before, handed to the threads
  // The folders open, numbered in the order they were opened from
  // `firstFolder` on: the one the last node's file is in, last; before it
  // those that pending files of the two batches are in.
  std::deque<OpenFolder> folders;
  std::size_t firstFolder = 0;
  RunnerFacts runner;  // asked once a run, for every folder opened
  SyncThreads threads;
};

// The number of the folder `where` (folderOf a node file's name): the last
// one opened when it is that one, else opened now. Node files in a row
// that share a folder share one opening.
std::size_t openFolder(Batches& batches, const std::string& where);

OpenFolder& folderAt(Batches& batches, std::size_t number);

// Hands every file of the batch being written to the threads (durable), or
// closes each (not), and makes it the batch being synced; the one before
// must have been renamed (renameSynced).
void handOver(Batches& batches);

// Once every file of the batch being synced is closed (synced when
// durable), renames each that closed whole over its node file and marks it
// `renamed`; the rest are removed, their reason in `file.reason`. The
// batch is left for the writer's report, then cleared by it.
void renameSynced(Batches& batches);

// Syncs (when durable) and closes every open folder numbered below `keep`,
// with a warning on `err` for each whose sync fails. Returns whether every
// sync succeeded.
bool closeFolders(Batches& batches, std::size_t keep, std::ostream& err);

// Ends the threads once every file handed to them is closed.
void endSyncThreads(Batches& batches);

#endif  // CFGFAN_BATCHES_H_
