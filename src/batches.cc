// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "batches.h"

#include <algorithm>

#include "console.h"

namespace {

// How many files are synced at once: where every sync goes through one
// journal, a few threads sync a batch while the next is written, which
// shares the journal's commits; elsewhere many (on btrfs while the next is
// written, where a file is written in place with nothing else made
// meanwhile). And the fewest in a batch that are worth threads: fewer are
// synced one after another, which costs less than starting threads for
// them. All chosen by measurement (bench/README.md).
constexpr std::size_t kJournaledThreads = 12;
constexpr std::size_t kUnjournaledThreads = 128;
constexpr std::size_t kFewestForThreads = 16;
// Where each file's sync writes its data anew elsewhere (btrfs), syncs of
// even a few files at once share the log's commits: 8 nodes took 0.74 of
// the time synced one after another.
constexpr std::size_t kFewestForThreadsCopying = 2;

const SyncFacts& syncFactsAt(OpenFolder& open) {
  if (!open.syncFactsKnown) open.sync = syncFactsOf(open.folder);
  open.syncFactsKnown = true;
  return open.sync;
}

bool sameVolume(const NodeFolder& a, const NodeFolder& b) {
  return a.identity.known && b.identity.known && a.identity.volume == b.identity.volume;
}

// Whether a new file of `bytes` in the folder numbered `number` has its
// writeback started as it is written (keepNewFile says why).
bool startsWritebackEarly(Batches& batches, std::size_t number, std::size_t bytes) {
  // Between the sizes measured: 3.5 KiB went faster without, 1 MiB with.
  constexpr std::size_t kLargeFile = 64 * 1024;
  if (bytes >= kLargeFile) return true;
  const SyncFacts& facts = syncFactsAt(folderAt(batches, number));
  return facts.journaled || facts.copiesOnWrite;
}

// A thread's work: for each batch handed over after the `seen`th, closes,
// synced, the next of its files not yet taken, until none is left; until
// the end.
void closeHanded(SyncThreads& threads, std::uint64_t seen) {
  std::unique_lock<std::mutex> hold(threads.lock);
  for (;;) {
    threads.handed.wait(hold, [&] { return threads.generation != seen || threads.ending; });
    if (threads.generation == seen) return;
    seen = threads.generation;
    std::deque<BatchNode>& batch = *threads.batch;
    hold.unlock();
    for (std::size_t i; (i = threads.next.fetch_add(1, std::memory_order_relaxed)) < batch.size();) {
      BatchNode& node = batch[i];
      if (node.handed) node.file.closedWhole = closeReplacement(node.file, true);
    }
    hold.lock();
    if (--threads.working == 0) threads.closed.notify_all();
  }
}

// Starts the threads for a batch of `files`, as many as it has up to a few,
// each with every signal blocked from its first instant.
void startThreads(SyncThreads& threads, std::size_t files, std::size_t most) {
  const std::size_t wanted = std::min(most, files);
  withSignalsBlocked([&threads, wanted] {
    try {
      threads.threads.reserve(wanted);
      // A thread started for a later batch waits for the next one.
      while (threads.threads.size() < wanted)
        threads.threads.emplace_back(closeHanded, std::ref(threads), threads.generation);
    } catch (...) {
      // No memory or no thread to spare: those started do it all.
    }
  });
  threads.cannotStart = threads.threads.empty();
}

void waitForClosing(SyncThreads& threads) {
  std::unique_lock<std::mutex> hold(threads.lock);
  threads.closed.wait(hold, [&threads] { return threads.working == 0; });
}

// Hands every file of the batch being written to the threads (durable), or
// closes each (not, or in memory, or a batch of a few files), and makes it
// the batch being synced; the one before must have been finished. The
// threads are handed the whole batch at once, and each takes its next
// file from a counter. Returns whether the next batch may be written while
// this one syncs: where a journal or copy-on-write takes its files' syncs
// (on btrfs, 64 threads: 32767 new nodes in 0.87 of the batch-wise
// program's time, against 1.23 with nothing made meanwhile).
bool handOver(Batches& batches) {
  std::swap(batches.syncing, batches.writing);
  batches.bytes = 0;
  std::size_t files = 0;
  bool journaled = false;
  bool copying = false;
  for (BatchNode& node : batches.syncing) {
    OpenFolder& open = folderAt(batches, node.job.folder);
    node.handed = node.pending && batches.durable && !open.folder.syncsAtOnce;
    if (!node.handed) continue;
    ++files;
    const SyncFacts& facts = syncFactsAt(open);
    journaled = journaled || facts.journaled;
    copying = copying || facts.copiesOnWrite;
  }
  const bool overlaps = journaled || copying;
  SyncThreads& threads = batches.threads;
  const std::size_t most = journaled ? kJournaledThreads : kUnjournaledThreads;
  const std::size_t fewest = copying ? kFewestForThreadsCopying : kFewestForThreads;
  if (files >= fewest && threads.threads.size() < std::min(most, files) && !threads.cannotStart)
    startThreads(threads, files, most);
  const bool toThreads = files >= fewest && !threads.threads.empty();
  // Files synced one after another: each one's writeback started first, so
  // that the disk takes them all at once and each sync only waits (8 nodes
  // on ext4 without a journal: 0.86 of the time).
  if (!toThreads && files > 1)
    for (BatchNode& node : batches.syncing)
      if (node.handed && !node.writing) startWriteback(node.file);
  for (BatchNode& node : batches.syncing) {
    node.handed = node.handed && toThreads;
    if (node.pending && !node.handed) node.file.closedWhole = closeReplacement(node.file, batches.durable);
  }
  if (!toThreads) return overlaps;
  {
    const std::lock_guard<std::mutex> hold(threads.lock);
    threads.batch = &batches.syncing;
    threads.next.store(0, std::memory_order_relaxed);
    threads.working = threads.threads.size();
    ++threads.generation;
  }
  threads.handed.notify_all();
  return overlaps;
}

// Once every file of the batch being synced is closed (synced when
// durable), renames each that closed whole over its node file; the rest
// are removed. Then the batch is reported and cleared, and the folders no
// longer needed are closed.
void finishSynced(Batches& batches, std::ostream& err) {
  waitForClosing(batches.threads);
  for (BatchNode& node : batches.syncing) {
    if (!node.pending) continue;
    if (!node.file.closedWhole) {
      abandonReplacement(node.file);
    } else if (finishReplacement(node.file, batches.durable)) {
      node.renamed = true;
      folderAt(batches, node.job.folder).renamed = true;
    }
  }
  if (!batches.syncing.empty() && !batches.report(batches.syncing)) batches.failed = true;
  batches.syncing.clear();
  // The batch being written needs its folders, and the next nodes the last.
  const std::size_t keep = !batches.writing.empty() ? batches.writing.front().job.folder
                                                    : batches.firstFolder + batches.folders.size() - 1;
  if (!closeFolders(batches, keep, err)) batches.failed = true;
}

}  // namespace

BatchNode& addNode(Batches& batches) { return batches.writing.emplace_back(); }

void keepNewFile(Batches& batches, std::size_t bytes) {
  BatchNode& node = batches.writing.back();
  node.pending = true;
  batches.bytes += bytes;
  if (batches.durable && startsWritebackEarly(batches, node.job.folder, bytes)) {
    startWriteback(node.file);
    node.writing = true;
  }
}

bool batchFull(const Batches& batches) {
  return batches.writing.size() >= batches.most || batches.bytes >= kBatchBytes;
}

void endBatch(Batches& batches, bool drain, std::ostream& err) {
  finishSynced(batches, err);
  // Where files are written in place with no journal, nothing is made in
  // the folder while the batch syncs.
  if (!handOver(batches) || drain) finishSynced(batches, err);
}

bool endBatchBefore(Batches& batches, std::ostream& err) {
  if (batches.writing.size() <= 1 && batches.syncing.empty()) return false;
  BatchNode last = std::move(batches.writing.back());
  batches.writing.pop_back();
  endBatch(batches, true, err);
  batches.writing.push_back(std::move(last));
  return true;
}

std::size_t batchFileLimit() {
  // Each pending file holds a descriptor, and so may its folder; the
  // standard streams and the few the run opens meanwhile need theirs.
  constexpr std::size_t kOthers = 16;
  const std::size_t open = openFileLimit(4 * kBatchFiles + kOthers);
  const std::size_t spare = open > kOthers + 4 ? (open - kOthers) / 4 : 1;
  return std::min(kBatchFiles, spare);
}

std::size_t openFolder(Batches& batches, const std::string& where) {
  if (batches.folders.empty() || batches.folders.back().folder.name != where) {
    const OpenFolder* before = batches.folders.empty() ? nullptr : &batches.folders.back();
    OpenFolder open;
    open.folder = openNodeFolder(where, batches.runner);
    // A folder on the same device is on the same file system: its sync
    // facts, which decide only how fast a batch is synced, are lent.
    if (before && sameVolume(before->folder, open.folder)) {
      open.syncFactsKnown = before->syncFactsKnown;
      open.sync = before->sync;
    }
    batches.folders.push_back(std::move(open));
  }
  return batches.firstFolder + batches.folders.size() - 1;
}

OpenFolder& folderAt(Batches& batches, std::size_t number) {
  return batches.folders[number - batches.firstFolder];
}

bool closeFolders(Batches& batches, std::size_t keep, std::ostream& err) {
  bool synced = true;
  for (; !batches.folders.empty() && batches.firstFolder < keep; ++batches.firstFolder) {
    OpenFolder& open = batches.folders.front();
    std::string reason;
    if (open.renamed && batches.durable && !syncNodeFolder(open.folder, reason)) {
      const std::string name = open.folder.name.empty() ? std::string(".") : open.folder.name;
      warn(err, "Warning: Unable to write " + name + " completely!", reason);
      synced = false;
    }
    closeNodeFolder(open.folder);
    batches.folders.pop_front();
  }
  return synced;
}

void endSyncThreads(Batches& batches) {
  SyncThreads& threads = batches.threads;
  waitForClosing(threads);
  {
    const std::lock_guard<std::mutex> hold(threads.lock);
    threads.ending = true;
  }
  threads.handed.notify_all();
  for (std::thread& thread : threads.threads) thread.join();
  threads.threads.clear();
}
