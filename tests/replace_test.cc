// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Whole runs of the binary where a node file can be lost, torn or misdirected:
// the source under other names, links, a full disk, a size limit, signals,
// read errors. Each node file must end as its old bytes or its new ones, and
// nothing of cfgfan's own may be left in the folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>

#include "console.h"
#include "expected_output.h"
#include "run_binary.h"
#include "mounts.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST(Replace, TheSourceUnderAnotherNameIsNeverWritten) {
  // Node 3's name leads to the source; nodes 2 and 4 are written as ever.
  struct Case {
    std::string what, config, node2, node3, node4;
    std::function<void(const fs::path&)> prepare;
  };
  const Case cases[] = {
      {"hard link", "NODE1.CFG", "NODE2.CFG", "NODE3.CFG", "NODE4.CFG",
       [](const fs::path& d) { fs::create_hard_link(d / "NODE1.CFG", d / "NODE3.CFG"); }},
      {"symbolic link", "NODE1.CFG", "NODE2.CFG", "NODE3.CFG", "NODE4.CFG",
       [](const fs::path& d) { fs::create_symlink("NODE1.CFG", d / "NODE3.CFG"); }},
      {"linked folder", "node1/DOOR.CFG", "node2/DOOR.CFG", "node3/DOOR.CFG", "node4/DOOR.CFG",
       [](const fs::path& d) {
         fs::create_directory(d / "node2");
         fs::create_directory_symlink("node1", d / "node3");
         fs::create_directory(d / "node4");
       }},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    fs::create_directories((dir / c.config).parent_path());
    writeFile(dir / c.config, nodeText("1"));
    c.prepare(dir.path);

    const RunResult r = runBinary(dir.path, {c.config, kTmpl, "4"}, /*merged=*/true);
    EXPECT_EQ(r.out, kBanner + summary(c.config, kTmpl, "4") + readLines(c.config) +
                         "Wrote " + c.node2 + "\n"
                         "Warning: " + c.node3 + " is the configuration file itself - not written!\n"
                         "Wrote " + c.node4 + "\n" + notWritten(1, 3) + kDone)
        << c.what;
    EXPECT_EQ(r.status, 4) << c.what;
    EXPECT_EQ(readFile(dir / c.config), nodeText("1")) << c.what;
    EXPECT_EQ(readFile(dir / c.node2), nodeText("2")) << c.what;
    EXPECT_EQ(readFile(dir / c.node4), nodeText("4")) << c.what;
    // A link to the source stays as it is.
    if (c.what == "symbolic link") {
      EXPECT_TRUE(fs::is_symlink(dir / c.node3));
    }
    if (c.what == "linked folder") {
      EXPECT_TRUE(fs::is_symlink(dir / "node3"));
    }
  }
}

TEST(Replace, ALinkIsReplacedAndWhatItPointsAtKept) {
  struct Case { std::string what, link; bool written; };
  const Case cases[] = {
      {"link to a file elsewhere", "../outside/target.cfg", true},
      {"dangling link", "../outside/never-made.cfg", true},
      {"link into a missing folder", "NOWHERE/NODE2.CFG", true},
      {"link to a folder", "../outside", true},
      {"link to a read-only file", "../outside/locked.cfg", false},
  };
  for (const Case& c : cases) {
    ScratchDir top;
    fs::create_directory(top / "outside");
    fs::create_directory(top / "board");
    writeFile(top / "outside" / "target.cfg", "not the board's");
    writeFile(top / "outside" / "locked.cfg", "locked");
    fs::permissions(top / "outside" / "locked.cfg", fs::perms(0444));
    const fs::path board = top / "board";
    writeFile(board / "NODE1.CFG", nodeText("1"));
    fs::create_symlink(c.link, board / "NODE2.CFG");

    const RunResult r = runBinary(board, {"NODE1.CFG", kTmpl, "2"});
    if (c.written) {
      EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
      EXPECT_FALSE(fs::is_symlink(board / "NODE2.CFG")) << c.what;
      EXPECT_EQ(readFile(board / "NODE2.CFG"), nodeText("2")) << c.what;
    } else {
      EXPECT_EQ(r.status, 4) << c.what;
      EXPECT_EQ(r.err, "Warning: Unable to open NODE2.CFG for writing!\n"
                       "Reason: The file is read-only\n" + notWritten(1, 1)) << c.what;
      EXPECT_TRUE(fs::is_symlink(board / "NODE2.CFG")) << c.what;
    }
    // Nothing outside the board is written or made.
    EXPECT_EQ(filesIn(top / "outside"), (Names{"locked.cfg", "target.cfg"})) << c.what;
    EXPECT_EQ(readFile(top / "outside" / "target.cfg"), "not the board's") << c.what;
    EXPECT_EQ(readFile(top / "outside" / "locked.cfg"), "locked") << c.what;
    EXPECT_FALSE(fs::exists(board / "NOWHERE")) << c.what;
    EXPECT_EQ(filesIn(board), (Names{"NODE1.CFG", "NODE2.CFG"})) << c.what;
  }
}

TEST(Replace, OwnerGroupAndModeAreKept) {
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", nodeText("1"));
  writeFile(dir / "NODE2.CFG", "old");
  fs::permissions(dir / "NODE2.CFG", fs::perms(0604));
  const bool root = geteuid() == 0;
  // As root the file is given away to another user and group first.
  const uid_t owner = root ? 4321 : geteuid();
  const gid_t group = root ? 8765 : getegid();
  ASSERT_EQ(chown((dir / "NODE2.CFG").c_str(), owner, group), 0);

  const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir / "NODE2.CFG"), nodeText("2"));
  struct stat st {};
  ASSERT_EQ(stat((dir / "NODE2.CFG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
}

// Node files that exist, each with old bytes the run must not lose.
void writeOldNodes(const fs::path& dir, int count) {
  for (int node = 2; node <= count; ++node)
    writeFile(dir / ("NODE" + std::to_string(node) + ".CFG"), "old node " + std::to_string(node));
}

TEST(Replace, AFileSizeLimitFailsEachNodeAndKeepsItsOldBytes) {
  ScratchDir dir;
  const std::string bulk(2 * 1024 * 1024, 'x');
  writeFile(dir / "NODE1.CFG", bulk + "\r\n" + nodeText("1"));
  writeOldNodes(dir.path, 3);

  RunOptions options;
  options.fileSize = 1024 * 1024;
  // Known before anything is written, so the dry run says it too.
  const RunResult d = runBinary(dir.path, {"-n", "NODE1.CFG", kTmpl, "3"}, options);
  const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "3"}, options);
  EXPECT_EQ(r.signal, 0);  // not ended by SIGXFSZ
  EXPECT_EQ(r.status, 4);
  const std::string refusals =
      "Warning: Unable to open NODE2.CFG for writing!\nReason: File too large\n"
      "Warning: Unable to open NODE3.CFG for writing!\nReason: File too large\n";
  EXPECT_EQ(r.err, refusals + notWritten(2, 2));
  EXPECT_EQ(d.err, refusals + notWritten(2, 2, true));
  EXPECT_EQ(d.status, r.status);
  EXPECT_EQ(readFile(dir / "NODE2.CFG"), "old node 2");
  EXPECT_EQ(readFile(dir / "NODE3.CFG"), "old node 3");
  EXPECT_EQ(filesIn(dir.path), (Names{"NODE1.CFG", "NODE2.CFG", "NODE3.CFG"}));
}

TEST(Replace, AFullDiskKeepsTheOldBytes) {
  ScratchDir dir;
  const TmpfsMount tmpfs(dir / "disk", "1m");
  if (!tmpfs.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  const fs::path& disk = tmpfs.path;

  // 400 KiB: the source and one node file fit in 1 MiB, a second does not.
  const std::string bulk(400 * 1024, 'x');
  writeFile(disk / "NODE1.CFG", bulk + "\r\n" + nodeText("1"));
  writeOldNodes(disk, 3);
  const RunResult r = runBinary(disk, {"NODE1.CFG", kTmpl, "4"}, /*merged=*/true);
  EXPECT_EQ(r.out, kBanner + summary("NODE1.CFG", kTmpl, "4") + readLines("NODE1.CFG") +
                       "Wrote NODE2.CFG\n"
                       "Warning: Unable to write NODE3.CFG completely!\n"
                       "Reason: No space left on device\n"
                       "Warning: Unable to write NODE4.CFG completely!\n"
                       "Reason: No space left on device\n" + notWritten(2, 3) + kDone);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(readFile(disk / "NODE2.CFG"), bulk + "\r\n" + nodeText("2"));
  EXPECT_EQ(readFile(disk / "NODE3.CFG"), "old node 3");
  EXPECT_EQ(filesIn(disk), (Names{"NODE1.CFG", "NODE2.CFG", "NODE3.CFG"}));
}

// A signal sent to a run, while it writes or while its threads sync: a
// fault's signal (which ThreadSanitizer takes at once for a crash of its
// own even when another process sends them) or another that ends the
// process.
struct SignalCase {
  int signal;
  bool syncing;
  bool fault;
};

std::vector<SignalCase> signalCases() {
  std::vector<int> others = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,
                             SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR,  SIGSTKFLT};
  for (int real = SIGRTMIN; real <= SIGRTMAX; real += 7) others.push_back(real);
  others.push_back(SIGRTMAX);
  std::vector<SignalCase> cases;
  for (const bool syncing : {false, true}) {
    for (const int signal : others) cases.push_back({signal, syncing, false});
    for (const int signal : {SIGABRT, SIGBUS, SIGSEGV, SIGTRAP, SIGSYS, SIGILL, SIGFPE})
      cases.push_back({signal, syncing, true});
  }
  return cases;
}

// Named by the signal in the test's listing.
void PrintTo(const SignalCase& c, std::ostream* out) {
  *out << strsignal(c.signal) << (c.syncing ? ", threads syncing" : ", writing");
}

class ReplaceSignal : public testing::TestWithParam<SignalCase> {};

// Each signal that ends the process, sent while a run writes (once three
// new files are pending) or while its threads sync: every node file is
// old or new and nothing else is left, over three batches of small nodes,
// so that the threads sync the first while the second is written, and so
// on to the end, long enough to be seen.
TEST_P(ReplaceSignal, LeavesEveryNodeOldOrNewAndNoTemporaryFile) {
  const SignalCase& c = GetParam();
#if defined(CFGFAN_TSAN)
  if (c.fault)
    GTEST_SKIP() << "ThreadSanitizer takes SIGABRT, SIGBUS, SIGSEGV, SIGTRAP, SIGSYS, SIGILL and SIGFPE "
                    "for a crash of its own even when another process sends them, and can deadlock on "
                    "its own lock there; the release and AddressSanitizer builds send them";
#endif
  const std::string bulk(2048, 'x');
  const int nodes = 3000;
  Names expectedFiles;
  for (int node = 1; node <= nodes; ++node) expectedFiles.push_back("NODE" + std::to_string(node) + ".CFG");
  std::sort(expectedFiles.begin(), expectedFiles.end());
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", bulk + "\r\n" + nodeText("1"));
  writeOldNodes(dir.path, nodes);
  RunOptions options;
  options.signal = c.signal;
  options.signalWhenPending = c.syncing ? 0 : 3;
  options.signalWhenThreads = c.syncing;
  const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, std::to_string(nodes)}, options);
  EXPECT_EQ(r.signal, c.signal) << "status " << r.status;  // ended as the signal ends it
  for (int node = 2; node <= nodes; ++node) {
    const std::string name = "NODE" + std::to_string(node) + ".CFG";
    const std::string bytes = readFile(dir / name);
    EXPECT_TRUE(bytes == "old node " + std::to_string(node) || bytes == bulk + "\r\n" + nodeText(std::to_string(node)))
        << name << " is torn, " << bytes.size() << " bytes";
  }
  EXPECT_EQ(filesIn(dir.path), expectedFiles);
}

INSTANTIATE_TEST_SUITE_P(Replace, ReplaceSignal, testing::ValuesIn(signalCases()),
                         [](const auto& row) {
                           const char* name = sigabbrev_np(row.param.signal);  // none for a real-time one
                           return testNameOf((name ? std::string(name) : "RT " + std::to_string(row.param.signal)) +
                                             (row.param.syncing ? " while syncing" : " while writing"));
                         });

TEST(Replace, ASignalIgnoredWhenTheRunStartsStaysIgnored) {
  ScratchDir dir;
  const std::string source = std::string(2048, 'x') + "\r\n" + nodeText("1");
  writeFile(dir / "NODE1.CFG", source);
  writeOldNodes(dir.path, 3000);
  RunOptions options;
  options.signal = options.ignoredSignal = SIGUSR1;
  options.signalWhenPending = 3;
  const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "3000"}, options);
  EXPECT_EQ(r.status, 0);
  for (int node = 2; node <= 3000; ++node)
    EXPECT_EQ(readFile(dir / ("NODE" + std::to_string(node) + ".CFG")),
              std::string(2048, 'x') + "\r\n" + nodeText(std::to_string(node)));
  EXPECT_EQ(filesIn(dir.path).size(), 3000u);
}

TEST(Replace, AReadErrorEndsTheRunBeforeAnythingIsWritten) {
  // Reading a process's own memory at offset 0 fails with EIO: a real read
  // error from the kernel, the same as a failing disk gives.
  ScratchDir dir;
  const RunResult r = runBinary(dir.path, {"-o", "NODE1.CFG", "/proc/self/mem", kTmpl, "3"});
  EXPECT_EQ(r.out, kBanner + summary("/proc/self/mem", {kTmpl}, "3", "NODE1.CFG"));
  EXPECT_EQ(r.err, "Unable to read /proc/self/mem - Cannot continue.\nReason: Input/output error\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(filesIn(dir.path), Names{});
}

TEST(Replace, AFileTooLargeToHoldEndsInOrder) {
#if defined(CFGFAN_SANITIZED)
  GTEST_SKIP() << "the sanitizers end the process on a request this large";
#endif
  // Sparse files: 1 TiB cannot be reserved; 4 EiB (where a RAM-backed file
  // system can hold so large a file) is beyond what a string may hold at all.
  // Neither is tried: each is refused for its size before a byte is read.
  struct Case { fs::path folder; std::uintmax_t size; };
  const Case cases[] = {{fs::temp_directory_path(), std::uintmax_t(1) << 40},
                        {"/dev/shm", std::uintmax_t(1) << 62}};
  int tried = 0;
  for (const Case& c : cases) {
    std::error_code ec;
    if (!fs::is_directory(c.folder, ec)) continue;
    const fs::path name = c.folder / ("cfgfan-huge-" + std::to_string(getpid()) + "-1.CFG");
    writeFile(name, "");
    fs::resize_file(name, c.size, ec);
    if (ec) {
      fs::remove(name);
      continue;
    }
    ++tried;
    ScratchDir dir;
    // A memory limit, so that the reservation fails whatever the kernel's
    // overcommit setting would grant.
    RunOptions options;
    options.addressSpace = std::size_t(1) << 30;
    const RunResult r = runBinary(dir.path, {name.string(), kTmpl, "3"}, options);
    fs::remove(name);
    EXPECT_EQ(r.err, "Unable to open " + name.string() + " for reading - Cannot continue.\nReason: " +
                         kSourceTooLarge + "\n")
        << c.size;
    EXPECT_EQ(r.status, 3) << c.size;
  }
  if (tried == 0) GTEST_SKIP() << "no file system here holds a sparse file that large";
}

}  // namespace
