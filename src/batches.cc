// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "batches.h"

#include <algorithm>

#include "console.h"

namespace {

// How many files are synced at once, and the fewest in a batch that are
// worth threads: chosen by measurement (README, "Speed"). Fewer are synced
// one after another, which costs less than starting threads for them.
constexpr std::size_t kSyncThreads = 12;
constexpr std::size_t kFewestForThreads = 16;

// A thread's work: closes, synced, each file handed over, until the end.
void closeHanded(SyncThreads& threads) {
  std::unique_lock<std::mutex> hold(threads.lock);
  for (;;) {
    threads.handed.wait(hold, [&threads] { return !threads.waiting.empty() || threads.ending; });
    if (threads.waiting.empty()) return;
    Replacement& replacement = *threads.waiting.front();
    threads.waiting.pop_front();
    hold.unlock();
    const bool whole = closeReplacement(replacement, true);
    hold.lock();
    replacement.closedWhole = whole;
    if (--threads.unclosed == 0) threads.closed.notify_all();
  }
}

// Starts the threads for a batch of `files`, as many as it has up to a few,
// each with every signal blocked from its first instant.
void startThreads(SyncThreads& threads, std::size_t files) {
  const std::size_t wanted = std::min(kSyncThreads, files);
  withSignalsBlocked([&threads, wanted] {
    try {
      threads.threads.reserve(wanted);
      while (threads.threads.size() < wanted) threads.threads.emplace_back(closeHanded, std::ref(threads));
    } catch (...) {
      // No memory or no thread to spare: those started do it all.
    }
  });
  threads.cannotStart = threads.threads.empty();
}

// Closes a written file, synced when durable: on one of the threads, or at
// once where there are none (not durable, or a batch of a few files).
void closeInTurn(Batches& batches, BatchNode& node, std::size_t files) {
  SyncThreads& threads = batches.threads;
  Replacement& replacement = node.file;
  const bool syncsAtOnce = folderAt(batches, node.job.folder).folder.syncsAtOnce;
  if (batches.durable && !syncsAtOnce && threads.threads.empty() && !threads.cannotStart &&
      files >= kFewestForThreads)
    startThreads(threads, files);
  if (!batches.durable || syncsAtOnce || threads.threads.empty()) {
    replacement.closedWhole = closeReplacement(replacement, batches.durable);
    return;
  }
  {
    const std::lock_guard<std::mutex> hold(threads.lock);
    threads.waiting.push_back(&replacement);
    ++threads.unclosed;
  }
  threads.handed.notify_one();
}

void waitForClosing(SyncThreads& threads) {
  std::unique_lock<std::mutex> hold(threads.lock);
  threads.closed.wait(hold, [&threads] { return threads.unclosed == 0; });
}

// Hands every file of the batch being written to the threads (durable), or
// closes each (not), and makes it the batch being synced; the one before
// must have been finished.
void handOver(Batches& batches) {
  std::swap(batches.syncing, batches.writing);
  batches.bytes = 0;
  std::size_t files = 0;
  for (const BatchNode& node : batches.syncing) files += node.pending ? 1 : 0;
  for (BatchNode& node : batches.syncing)
    if (node.pending) closeInTurn(batches, node, files);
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
  batches.writing.back().pending = true;
  batches.bytes += bytes;
}

bool batchFull(const Batches& batches) {
  return batches.writing.size() >= batches.most || batches.bytes >= kBatchBytes;
}

void endBatch(Batches& batches, bool drain, std::ostream& err) {
  finishSynced(batches, err);
  handOver(batches);
  if (drain) finishSynced(batches, err);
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
  if (batches.folders.empty() || batches.folders.back().folder.name != where)
    batches.folders.push_back({openNodeFolder(where, batches.runner)});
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
