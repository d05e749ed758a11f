// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Whole runs of the binary on what a power cut and a lost report would
// cost: every node file's data on the disk before its rename and its
// folder's entries after the last one, and a report that cannot be written
// never stopping the node files.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "expected_output.h"
#include "run_binary.h"
#include "mounts.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

bool startsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

// The file name a traced call's first descriptor stands for: "3</x/y>" gives y.
std::string descriptorName(const std::string& line) {
  const std::size_t open = line.find('<'), close = line.find('>');
  const std::string path = line.substr(open + 1, close - open - 1);
  return fs::path(path).filename().string();
}

// The file systems whose syncs the batch order is told by.
enum class Disk { kExt4Journal, kExt4, kBtrfs };

// Mounts an image of `disk` of the test's own in `dir` (ext4 of `megabytes`).
// Returns why it cannot be done here, or empty where it was.
std::string mountDisk(LoopMount& mount, const ScratchDir& dir, Disk disk, int megabytes) {
  if (disk == Disk::kBtrfs) return mountBtrfs(mount, dir / "disk.img", dir / "disk");
  return mountExt4(mount, dir / "disk.img", dir / "disk", "rw", megabytes,
                   disk == Disk::kExt4Journal ? "-O has_journal" : "-O ^has_journal");
}

TEST(Durability, EachFileIsSyncedBeforeItsRenameAndTheFolderAfterTheLast) {
  if (straceProgram().empty()) GTEST_SKIP() << "strace is not installed";
  const int nodes = 2500;  // several batches
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", nodeText(1));
  const std::string calls = "fdatasync,fsync,sync_file_range,rename,renameat,renameat2,write";
  RunResult r;
  std::vector<long> threads;
  const std::vector<std::string> trace =
      traceRun(dir.path, {"NODE1.CFG", kTmpl, std::to_string(nodes)}, calls, &r, &threads);
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<long> syncingThreads;

  std::set<std::string> synced;
  int renames = 0, batches = 0;
  std::size_t lastRename = 0, folderSync = 0, done = 0;
  bool syncing = false;
  // Each rename is made in the folder opened once: renameat(dir, new, dir, node).
  const std::regex rename("^renameat2?\\([0-9]+<[^>]*>, \"([^\"]+)\", [0-9]+<[^>]*>, \"([^\"]+)\".*\\) = 0");
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const std::string& line = trace[i];
    std::smatch m;
    if (startsWith(line, "fsync(") && line.find(".cfgfan-") != std::string::npos) {
      // fsync, not fdatasync: the owner, mode and ACL given before the
      // content reach the disk with it.
      synced.insert(descriptorName(line));
      syncingThreads.insert(threads[i]);
      if (!syncing) ++batches;
      syncing = true;
    } else if (std::regex_search(line, m, rename)) {
      EXPECT_EQ(synced.count(m[1].str()), 1u) << "renamed before its data was synced: " << line;
      ++renames;
      lastRename = i;
      syncing = false;
    } else if (startsWith(line, "fsync(") && descriptorName(line) == dir.path.filename().string()) {
      EXPECT_EQ(folderSync, 0u) << "the folder synced twice";
      folderSync = i;
    } else if (startsWith(line, "write(1") && line.find("Done.") != std::string::npos) {
      done = i;
    }
  }
  EXPECT_EQ(renames, nodes - 1);
  EXPECT_GE(batches, 3);
  // A batch's files are synced side by side, each renamed only once all are.
  EXPECT_GT(syncingThreads.size(), 1u);
  EXPECT_GT(folderSync, lastRename) << "the folder was not synced after the last rename";
  EXPECT_GT(done, folderSync) << "\"Done.\" came before the folder was synced";
  for (int node = 2; node <= nodes; node += 97)
    EXPECT_EQ(readFile(dir / ("NODE" + std::to_string(node) + ".CFG")), nodeText(node));

  // --no-sync: the same files, no call that waits for the disk.
  ScratchDir fast;
  writeFile(fast / "NODE1.CFG", nodeText(1));
  const std::vector<std::string> quick =
      traceRun(fast.path, {"--no-sync", "NODE1.CFG", kTmpl, "20"}, calls, &r);
  EXPECT_EQ(r.status, 0) << r.err;
  int quickRenames = 0;
  for (const std::string& line : quick) {
    EXPECT_FALSE(startsWith(line, "fdatasync(") || startsWith(line, "fsync(") ||
                 startsWith(line, "sync_file_range("))
        << line;
    quickRenames += startsWith(line, "renameat");
  }
  EXPECT_EQ(quickRenames, 19);
}

// On a file system whose syncs go through a journal, or whose files are
// written anew elsewhere (btrfs), a batch syncs while the next is made,
// which shares the journal's (the log's) commits, and each file's writeback
// is started as it is written; where files are written in place with no
// journal, nothing is made in the folder while a batch syncs, and the syncs
// start the writeback. Either way every file is synced before its rename.
TEST(Durability, ABatchSyncsWhileTheNextIsMadeOnlyWhereAJournalOrCopyOnWriteSharesTheSyncs) {
  if (straceProgram().empty()) GTEST_SKIP() << "strace is not installed";
  struct Case { const char* what; Disk disk; bool overlaps; };
  for (const Case& c : {Case{"ext4 with a journal", Disk::kExt4Journal, true}, Case{"ext4 without", Disk::kExt4, false},
                        Case{"btrfs", Disk::kBtrfs, true}}) {
    ScratchDir dir;
    LoopMount mount;
    const std::string why = mountDisk(mount, dir, c.disk, 48);
    if (!why.empty()) GTEST_SKIP() << c.what << ": " << why;
    writeFile(mount.at / "NODE1.CFG", nodeText(1));
    RunResult r;
    const std::vector<std::string> trace =
        traceRun(mount.at, {"NODE1.CFG", kTmpl, "2500"}, "openat,fsync,renameat,renameat2,sync_file_range", &r);
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    std::set<std::string> synced, started;
    bool syncing = false;
    int madeWhileSyncing = 0, renames = 0;
    for (const std::string& line : trace) {
      if (line.find(".cfgfan-") == std::string::npos || line.find("= -1") != std::string::npos) continue;
      if (startsWith(line, "sync_file_range(")) {
        started.insert(descriptorName(line));
      } else if (startsWith(line, "fsync(")) {
        EXPECT_EQ(started.count(descriptorName(line)), c.overlaps ? 1u : 0u) << c.what << ": " << line;
        synced.insert(descriptorName(line));
        syncing = true;
      } else if (startsWith(line, "renameat")) {
        const std::size_t from = line.find('"') + 1;
        EXPECT_EQ(synced.count(line.substr(from, line.find('"', from) - from)), 1u) << c.what << ": " << line;
        syncing = false;
        ++renames;
      } else if (startsWith(line, "openat(") && line.find("O_CREAT") != std::string::npos) {
        madeWhileSyncing += syncing;
      }
    }
    EXPECT_EQ(renames, 2499) << c.what;
    if (c.overlaps)
      EXPECT_GT(madeWhileSyncing, 0) << c.what << ": no batch was made while the one before synced";
    else
      EXPECT_EQ(madeWhileSyncing, 0) << c.what << ": files were made while a batch synced";
  }
}

// A run of a few files: where syncs written anew elsewhere share the log's
// commits (btrfs) they are synced side by side; elsewhere one after
// another, each file's writeback started before the first sync, so that
// the disk takes them all at once. Every file synced before its rename.
TEST(Durability, AFewFilesAreSyncedSideBySideOnBtrfsAndStartedFirstElsewhere) {
  if (straceProgram().empty()) GTEST_SKIP() << "strace is not installed";
  struct Case { const char* what; Disk disk; };
  for (const Case& c : {Case{"ext4 without a journal", Disk::kExt4}, Case{"ext4 with one", Disk::kExt4Journal},
                        Case{"btrfs", Disk::kBtrfs}}) {
    ScratchDir dir;
    LoopMount mount;
    const std::string why = mountDisk(mount, dir, c.disk, 16);
    if (!why.empty()) GTEST_SKIP() << c.what << ": " << why;
    writeFile(mount.at / "NODE1.CFG", nodeText(1));
    RunResult r;
    std::vector<long> threads;
    const std::vector<std::string> trace =
        traceRun(mount.at, {"NODE1.CFG", kTmpl, "8"}, "fsync,renameat,renameat2,sync_file_range", &r, &threads);
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    ASSERT_FALSE(trace.empty()) << c.what;
    std::set<std::string> started, synced;
    std::set<long> syncing;
    int renames = 0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
      const std::string& line = trace[i];
      if (line.find(".cfgfan-") == std::string::npos || line.find("= -1") != std::string::npos) continue;
      if (startsWith(line, "sync_file_range(")) {
        EXPECT_TRUE(synced.empty()) << c.what << ": a file started after the first sync: " << line;
        started.insert(descriptorName(line));
      } else if (startsWith(line, "fsync(")) {
        synced.insert(descriptorName(line));
        syncing.insert(threads[i]);
      } else if (startsWith(line, "renameat")) {
        const std::size_t from = line.find('"') + 1;
        EXPECT_EQ(synced.count(line.substr(from, line.find('"', from) - from)), 1u) << c.what << ": " << line;
        ++renames;
      }
    }
    EXPECT_EQ(renames, 7) << c.what;
    EXPECT_EQ(started, synced) << c.what << ": each file's writeback started before the syncs";
    if (c.disk == Disk::kBtrfs)
      EXPECT_GT(syncing.size(), 1u) << "btrfs: a few files synced one after another";
    else
      EXPECT_EQ(syncing, std::set<long>{threads.front()}) << c.what << ": a few files synced on threads";
    for (int node = 2; node <= 8; ++node)
      EXPECT_EQ(readFile(mount.at / ("NODE" + std::to_string(node) + ".CFG")), nodeText(node)) << c.what;
  }
}

TEST(Durability, OnTmpfsEveryFileIsSyncedInTurnWithNoThread) {
  if (straceProgram().empty()) GTEST_SKIP() << "strace is not installed";
  ScratchDir dir;
  const TmpfsMount tmpfs(dir / "memory", "8m");
  if (!tmpfs.mounted) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  const fs::path& memory = tmpfs.path;
  writeFile(memory / "NODE1.CFG", nodeText(1));
  // Enough files for threads anywhere else; a sync in memory returns at
  // once, and handing it over would cost more than making it.
  RunResult r;
  std::vector<long> threads;
  const std::vector<std::string> trace =
      traceRun(memory, {"NODE1.CFG", kTmpl, "200"}, "fsync,clone,clone3", &r, &threads);
  ASSERT_EQ(r.status, 0) << r.err;
  int synced = 0;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    EXPECT_FALSE(startsWith(trace[i], "clone")) << trace[i];
    if (startsWith(trace[i], "fsync(") && trace[i].find(".cfgfan-") != std::string::npos) {
      ++synced;
      EXPECT_EQ(threads[i], threads.front()) << trace[i];
    }
  }
  EXPECT_EQ(synced, 199);
}

TEST(Durability, ALostReportNeverStopsTheNodeFiles) {
  using Output = RunOptions::Output;
  struct Case { std::string what; Output output; std::string reason; };
  const Case cases[] = {
      {"| head -1", Output::kFirstLine, "Broken pipe"},
      {"> /dev/full", Output::kFull, "No space left on device"},
      {">&-", Output::kClosed, "Bad file descriptor"},
  };
  const int nodes = 2000;
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir / "NODE1.CFG", nodeText(1));
    RunOptions options;
    options.output = c.output;
    const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, std::to_string(nodes)}, options);
    EXPECT_EQ(r.signal, 0) << c.what;
    EXPECT_EQ(r.status, 4) << c.what;
    EXPECT_EQ(r.err, "Warning: Unable to write the report to standard output!\nReason: " +
                         c.reason + "\n")
        << c.what;
    EXPECT_EQ(filesIn(dir.path).size(), static_cast<std::size_t>(nodes)) << c.what;
    for (int node = 2; node <= nodes; ++node)
      ASSERT_EQ(readFile(dir / ("NODE" + std::to_string(node) + ".CFG")), nodeText(node)) << c.what;
  }

  // A higher status stays: the configuration file is missing.
  ScratchDir dir;
  RunOptions options;
  options.output = Output::kFull;
  const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "4"}, options);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, cannotOpen("NODE1.CFG") +
                       "Warning: Unable to write the report to standard output!\n"
                       "Reason: No space left on device\n");
}

}  // namespace
