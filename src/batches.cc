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
void closeInTurn(Batches& batches, Replacement& replacement, std::size_t files) {
  SyncThreads& threads = batches.threads;
  if (batches.durable && threads.threads.empty() && !threads.cannotStart && files >= kFewestForThreads)
    startThreads(threads, files);
  if (!batches.durable || threads.threads.empty()) {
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

}  // namespace

std::size_t openFolder(Batches& batches, const std::string& where) {
  if (batches.folders.empty() || batches.folders.back().folder.name != where)
    batches.folders.push_back({openNodeFolder(where, batches.runner)});
  return batches.firstFolder + batches.folders.size() - 1;
}

OpenFolder& folderAt(Batches& batches, std::size_t number) {
  return batches.folders[number - batches.firstFolder];
}

void handOver(Batches& batches) {
  std::swap(batches.syncing, batches.writing);
  const std::size_t files = batches.syncing.size();
  for (PendingFile& pending : batches.syncing) closeInTurn(batches, pending.file, files);
}

void renameSynced(Batches& batches) {
  waitForClosing(batches.threads);
  for (PendingFile& pending : batches.syncing) {
    if (!pending.file.closedWhole) {
      abandonReplacement(pending.file);
    } else if (finishReplacement(pending.file, batches.durable)) {
      pending.renamed = true;
      folderAt(batches, pending.folder).renamed = true;
    }
  }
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
