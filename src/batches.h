// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The batch engine: node files' new files, written a batch at a time, each
// batch closed (synced when durable) on threads, then renamed into place in
// node order; and the node folders they are in, each opened once and synced
// once after its last rename.
//
// Handing files to the threads, the rule: the threads are given a pointer
// to the batch in `syncing`, whole, and each takes its next node from an
// atomic counter and touches nothing of it but that node's Replacement
// (those marked `handed`). Batches are deques, which never move an element
// when they grow, and are swapped whole (which moves none either);
// `syncing` is cleared only after every thread has said it is done with the
// batch and the batch is reported. So what a thread holds stays good until
// it has closed its file and said so, and the thread that writes never
// touches a file it has handed over until then.
//
// The order, by the file system: where every sync goes through one journal
// (ext4 with its journal, xfs) a batch syncs on a few threads while the
// next is written, since the syncs then share the journal's commits; where
// each file's data is written anew elsewhere (btrfs) it syncs on many
// threads while the next is written, the syncs sharing the log's commits;
// where a file is written in place with no journal (ext4 without one), a
// batch is made whole, then synced many at once, then renamed, nothing made
// in its folder meanwhile.
#ifndef CFGFAN_BATCHES_H_
#define CFGFAN_BATCHES_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "node_job.h"
#include "platform.h"
#include "replacement.h"

// A batch ends after kBatchFiles files (or fewer where the limit on open
// files says so: batchFileLimit), or once kBatchBytes have been written, so
// that syncing waits once for many files but little is pending at once.
// Two batches are pending at once: one written while the one before is
// synced.
inline constexpr std::size_t kBatchFiles = 1024;
inline constexpr std::size_t kBatchBytes = 64 * 1024 * 1024;
static_assert(2 * kBatchFiles <= kMaxPendingReplacements, "both batches' files must fit on the pending list");

// How many files a batch may hold in this process: kBatchFiles, less where
// the limit on open files allows fewer (each file of the two batches and
// its folder may hold a descriptor), once the soft limit is raised as far
// as that needs and the hard limit allows.
std::size_t batchFileLimit();

// A node of a batch, in node order, and its new file, from its making to
// its rename, where it has one.
struct BatchNode {
  NodeJob job;
  Replacement file;
  bool pending = false;  // its new file is written whole and waits for its rename
  bool handed = false;   // its new file is closed by a thread that syncs
  bool renamed = false;  // the new file was made the node file
  bool writing = false;  // its writeback was started
};

// What the writer does with a batch once its files are renamed or removed:
// reports each node, in order. Returns false where a node of it was not
// written.
using BatchReport = std::function<bool(std::deque<BatchNode>& batch)>;

// A folder with node files, open while files of the two batches are in it.
struct OpenFolder {
  NodeFolder folder;
  bool renamed = false;             // holds renames not yet synced
  bool lookedForLeftovers = false;  // a stopped run's files in it were looked for (or need not be)
  // What its file system does with a sync (syncFactsOf), asked once a file
  // is written there.
  bool syncFactsKnown = false;
  SyncFacts sync;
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
  std::deque<BatchNode>* batch = nullptr;  // the batch handed over last
  std::uint64_t generation = 0;            // how many batches were handed over
  std::size_t working = 0;                 // threads not yet done with it
  bool ending = false;
  std::atomic<std::size_t> next{0};  // its next node for a thread to take
};

struct Batches {
  bool durable = true;            // each file synced before its rename
  std::size_t most = kBatchFiles;  // the most nodes a batch holds (batchFileLimit)
  std::deque<BatchNode> writing;  // the batch being written
  std::size_t bytes = 0;          // written into its files so far
  std::deque<BatchNode> syncing;  // the one before, handed to the threads
  BatchReport report;             // told of each batch once it is renamed
  bool failed = false;            // a node was not written, or a folder not synced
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

// The batch's next node, after the last.
BatchNode& addNode(Batches& batches);

// Keeps the last node's new file, written whole (`bytes` of it), for its
// rename; the batch ends where `batchFull` says so. When durable, its
// writeback is started now where that lets the batch's syncs find its data
// on its way to the disk: where a journal or copy-on-write takes the data
// anyway, and for a large file anywhere; not for a small one on a file
// system that writes in place without a journal (ext4 without one), where
// the syncs of a batch many at once do it better (measured:
// bench/README.md).
void keepNewFile(Batches& batches, std::size_t bytes);

// Whether the batch being written is as large as a batch may be.
bool batchFull(const Batches& batches);

// Ends the batch being written: the one before it is finished (once every
// file of it is closed, each that closed whole is renamed over its node
// file, the rest removed, their reason in `file.reason`; the batch is given
// to `report`; then the folders that no pending file and no later node
// needs are synced and closed, a warning on `err` for each whose sync
// fails), then this one's files are handed to the threads (durable) or
// closed (not); with `drain` it is finished too.
void endBatch(Batches& batches, bool drain, std::ostream& err);

// Of the last node, whose new file could not be begun for want of a
// descriptor: where other files are pending, the batch ends before it
// (drained, which frees theirs) and the node begins the next one. Returns
// whether it did, so that the file may be begun again.
bool endBatchBefore(Batches& batches, std::ostream& err);

// Syncs (when durable) and closes every open folder numbered below `keep`,
// with a warning on `err` for each whose sync fails. Returns whether every
// sync succeeded.
bool closeFolders(Batches& batches, std::size_t keep, std::ostream& err);

// Ends the threads once every file handed to them is closed.
void endSyncThreads(Batches& batches);

#endif  // CFGFAN_BATCHES_H_
