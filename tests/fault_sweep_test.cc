// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The fault sweep: each host call that replacing a node file makes fails in
// turn at each of its uses in a run, with each error a disk or a signal can
// give, and every run must keep the promises: each node file old or new, the
// configuration file and what a link points at untouched, nothing of ours
// left, a warning and its reason for each node not written and for no other,
// the nodes reported in order, and a status that says what happened. A call
// that a signal interrupted is made again, and the run is as if it had not.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "run_binary.h"
#include "snapshot.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNodes = 5;

std::string sweepText(int node) { return nodeText(node) + "\r\nTime=60"; }
std::string oldText(int node) { return "old " + std::to_string(node); }
// The node files in one folder, or (`folders`, -p) each in a folder of its
// node's: node5/NODE5.CFG.
std::string nodeName(int node, bool folders = false) {
  const std::string name = "NODE" + std::to_string(node) + ".CFG";
  return folders ? "node" + std::to_string(node) + "/" + name : name;
}

// The scene: node 2 an old file, node 3 a link to a shared file, node 4 an
// old file with an ACL where one can be set, node 5 missing, in a folder
// with a default ACL (each node's, with `folders`, where node 5's folder is
// missing too, and made by the run).
void layScene(const fs::path& dir, bool folders = false) {
  for (int node = 1; node < kNodes && folders; ++node) {
    const fs::path folder = dir / ("node" + std::to_string(node));
    fs::create_directory(folder);
    runCommand("setfacl -d -m u:nobody:r " + folder.string());
  }
  writeFile(dir / nodeName(1, folders), sweepText(1));
  writeFile(dir / "SHARED.TXT", "shared");
  writeFile(dir / nodeName(2, folders), oldText(2));
  // From a node's own folder, by its whole path.
  fs::create_symlink(folders ? (dir / "SHARED.TXT").string() : "SHARED.TXT", dir / nodeName(3, folders));
  writeFile(dir / nodeName(4, folders), oldText(4));
  fs::permissions(dir / nodeName(4, folders), fs::perms(0640));
  runCommand("setfacl -m u:nobody:r " + (dir / nodeName(4, folders)).string());
  // A default ACL, which the replaced files without one must not keep.
  runCommand("setfacl -d -m u:nobody:r " + dir.string());
}

// The arguments of a fan-out of the scene.
std::vector<std::string> sweepArgs(bool folders, bool noSync = false) {
  if (noSync) return {"--no-sync", "NODE1.CFG", kTmpl, std::to_string(kNodes)};
  if (folders) return {"-m", "-p", nodeName(1, true), kTmpl, std::to_string(kNodes)};
  return {"NODE1.CFG", kTmpl, std::to_string(kNodes)};
}

// Whether node `node`'s file is new; fails the test when it is neither old
// nor new.
bool isNew(const fs::path& dir, int node, const std::string& what, bool folders = false) {
  const fs::path path = dir / nodeName(node, folders);
  const bool link = fs::is_symlink(path);
  if (!link && fs::exists(path) && readFile(path) == sweepText(node)) return true;
  if (node == 3) {
    EXPECT_TRUE(link) << what << ": node 3 is neither the link nor new";
  } else if (node == 5) {
    EXPECT_FALSE(fs::exists(path)) << what << ": node 5 is torn";
  } else {
    EXPECT_EQ(readFile(path), oldText(node)) << what << ": node " << node << " is torn";
  }
  return false;
}

// A sanitized binary takes a library loaded before its own runtime only so.

std::map<std::string, long> countUses(const std::string& shim, bool folders, bool noSync) {
  ScratchDir dir;
  layScene(dir.path, folders);
  RunOptions options;
  options.environment = {"LD_PRELOAD=" + shim, sanitizerOptions(":verify_asan_link_order=0")};
  return countHostCalls(dir.path, sweepArgs(folders, noSync), options);
}

// A call the replacement makes, and the errors it is made to fail with at
// each of its uses; EINTR only where a signal may interrupt it.
struct SweptCall {
  std::string call;
  std::vector<int> codes;
};

std::vector<SweptCall> sweptCalls() {
  return {
      {"malloc", {ENOMEM}},
      {"read", {EIO, EINTR}},
      {"pread", {EIO, EINTR}},
      {"open", {EIO, ENOSPC, EINTR}},
      // EMFILE: a batch that finds no descriptor free ends early.
      {"openat", {EIO, ENOSPC, EDQUOT, EMFILE, EINTR}},
      {"write", {EIO, ENOSPC, EDQUOT, EINTR}},
      {"fchown", {EIO, EINTR}},
      {"fsetxattr", {EIO, ENOSPC, EDQUOT}},
      {"fremovexattr", {EIO}},
      {"flistxattr", {EIO, EINTR}},
      {"fchmod", {EIO, EINTR}},
      {"fstat", {EIO}},
      // The second descriptor that keeps a new file's lock to its rename.
      {"fcntl", {EMFILE}},
      {"sync_file_range", {EIO}},
      {"fsync", {EIO, ENOSPC, EDQUOT, EINTR}},
      {"close", {EIO, ENOSPC, EDQUOT, EINTR}},
      {"renameat", {EIO, ENOSPC, EDQUOT}},
      {"rename", {EIO}},
      {"unlinkat", {EIO}},
      {"mkdirat", {EIO, ENOSPC, EDQUOT}},
  };
}

// Named by the call in the test's listing.
void PrintTo(const SweptCall& swept, std::ostream* out) { *out << swept.call; }

class FaultSweepCall : public testing::TestWithParam<SweptCall> {};

TEST_P(FaultSweepCall, EveryUseThatFailsKeepsEveryPromise) {
#ifndef CFGFAN_FAULT_SHIM
  GTEST_SKIP() << "no fault library in this build (Windows)";
#else
  const std::string shim = CFGFAN_FAULT_SHIM;
  const bool sanitized =
#ifdef CFGFAN_SANITIZED
      true;  // the sanitizers' own allocator takes every allocation
#else
      false;
#endif
  const std::string& call = GetParam().call;
  const std::vector<int>& codes = GetParam().codes;
  if (call == "malloc" && sanitized) GTEST_SKIP() << "the sanitizers' own allocator takes every allocation";
  // CFGFAN_SWEEP_CALLS=openat,renameat sweeps those calls alone (a coverage
  // build, whose own writing at the end takes allocations too, sweeps all
  // but malloc).
  const char* only = std::getenv("CFGFAN_SWEEP_CALLS");
  if (only && ("," + std::string(only) + ",").find("," + call + ",") == std::string::npos)
    GTEST_SKIP() << "not among CFGFAN_SWEEP_CALLS";
  const auto started = std::chrono::steady_clock::now();
  int runs = 0, failing = 0, failuresBefore = 0;
  const std::regex mention("NODE([0-9]+)\\.CFG");
  // The scene in one folder, with -p in a folder a node, and in one folder
  // with --no-sync, whose new files are closed before they are renamed.
  for (const int scene : {0, 1, 2}) {
    const bool folders = scene == 1, noSync = scene == 2;
    const std::map<std::string, long> uses = countUses(shim, folders, noSync);
    ASSERT_GT(uses.count("openat") ? uses.at("openat") : 0, 0) << "the fault library counted nothing";
    {
      const long count = uses.count(call) ? uses.at(call) : 0;
      for (const int code : codes) {
        for (long use = 1; use <= count; ++use) {
          const std::string what = call + " use " + std::to_string(use) + " of " + std::to_string(count) +
                                   ", " + std::strerror(code) + (folders ? ", a folder a node" : "") +
                                   (noSync ? ", --no-sync" : "");
          ScratchDir dir;
          layScene(dir.path, folders);
          RunOptions options;
          options.merged = true;
          options.environment = {"LD_PRELOAD=" + shim,
                                 "CFGFAN_FAULT=" + call + ":" + std::to_string(use) + ":" + std::to_string(code),
                                 sanitizerOptions(":verify_asan_link_order=0")};
          const RunResult r = runBinary(dir.path, sweepArgs(folders, noSync), options);
          ++runs;
          EXPECT_EQ(r.signal, 0) << what << "\n" << r.out;
          EXPECT_EQ(readFile(dir / nodeName(1, folders)), sweepText(1)) << what;
          EXPECT_EQ(readFile(dir / "SHARED.TXT"), "shared") << what;
          EXPECT_EQ(pendingFilesIn(dir.path), 0u) << what << "\n" << r.out;
          for (int node = 1; node <= kNodes && folders; ++node)
            EXPECT_EQ(pendingFilesIn(dir / ("node" + std::to_string(node))), 0u) << what << "\n" << r.out;

          // Each node once, in order: "Wrote" for a node file written, a
          // warning with its reason for one that was not.
          std::vector<int> order;
          std::map<int, bool> warned;
          std::istringstream lines(r.out);
          bool reasonDue = false;
          int notWrittenSaid = 0;
          std::string pendingWarning;
          for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (reasonDue) {
              EXPECT_EQ(line.rfind("Reason: ", 0), 0u) << what << ": no reason after " << pendingWarning;
              reasonDue = false;
            }
            const bool wrote = line.rfind("Wrote ", 0) == 0;
            // The count at the end, which has a reason only for one folder.
            std::smatch said;
            if (std::regex_match(line, said, std::regex("Warning: ([0-9]+) of 4 node files were not written\\."))) {
              notWrittenSaid = std::stoi(said[1].str());
              continue;
            }
            const bool warning = line.rfind("Warning: ", 0) == 0;
            if (warning) {
              reasonDue = true;
              pendingWarning = line;
            }
            if ((wrote || warning) && std::regex_search(line, m, mention)) {
              const int node = std::stoi(m[1].str());
              order.push_back(node);
              warned[node] = warning;
            }
          }
          int written = 0;
          bool anyWarning = false;
          for (int node = 2; node <= kNodes; ++node) {
            const bool fresh = isNew(dir.path, node, what, folders);
            written += fresh;
            if (warned.count(node)) {
              EXPECT_EQ(warned[node], !fresh) << what << ": node " << node << "\n" << r.out;
              anyWarning = anyWarning || warned[node];
            }
          }
          int warnedNodes = 0;
          for (const auto& [node, warning] : warned) warnedNodes += warning;
          EXPECT_EQ(notWrittenSaid, warnedNodes) << what << ": the count at the end\n" << r.out;
          for (std::size_t i = 1; i < order.size(); ++i)
            EXPECT_LT(order[i - 1], order[i]) << what << ": nodes out of order\n" << r.out;

          if (code == EINTR) {
            // Made again: the run as if nothing had happened.
            EXPECT_EQ(r.status, 0) << what << "\n" << r.out;
            EXPECT_EQ(written, kNodes - 1) << what;
            EXPECT_EQ(r.out.find("Warning"), std::string::npos) << what << "\n" << r.out;
          } else if (r.status == 0) {
            EXPECT_EQ(written, kNodes - 1) << what << "\n" << r.out;
            EXPECT_FALSE(anyWarning) << what;
          } else {
            EXPECT_TRUE(r.status == 3 || r.status == 4) << what << ": status " << r.status << "\n" << r.out;
            EXPECT_NE(r.out.find("Reason: "), std::string::npos) << what << "\n" << r.out;
            if (r.status == 3) {
              EXPECT_EQ(written, 0) << what << ": status 3, yet files were written";
            }
            if (written > 0) {
              EXPECT_EQ(r.status, 4) << what;
            }
            // Every node is accounted for, unless the run had to stop.
            if (r.out.find("Cannot continue") == std::string::npos) {
              EXPECT_EQ(order.size(), static_cast<std::size_t>(kNodes - 1)) << what << "\n" << r.out;
            }
          }
          // A few failing runs tell enough; hundreds would bury them.
          const int failures = testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
          failing += failures > failuresBefore ? 1 : 0;
          failuresBefore = failures;
          if (failing >= 5) return;
        }
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "fault sweep of " << call << ": " << runs << " runs in " << seconds << " s\n";
#endif
}

INSTANTIATE_TEST_SUITE_P(FaultSweep, FaultSweepCall, testing::ValuesIn(sweptCalls()),
                         [](const auto& row) { return testNameOf(row.param.call); });

// A check and an update with each call failing in turn: the check changes
// nothing and says 6 only where it read every node file; the update leaves
// each node file old or new and the one in step as it is.
TEST(FaultSweep, EveryCallThatFailsInACheckOrAnUpdateKeepsItsPromises) {
#ifndef CFGFAN_FAULT_SHIM
  GTEST_SKIP() << "no fault library in this build (Windows)";
#else
  const std::string shim = CFGFAN_FAULT_SHIM;
  const auto lay = [](const fs::path& dir) {
    writeFile(dir / "NODE1.CFG", sweepText(1));
    writeFile(dir / "NODE2.CFG", sweepText(2));
    writeFile(dir / "NODE3.CFG", oldText(3));
  };
  const std::vector<std::string> args = {"NODE1.CFG", kTmpl, "4"};
  int failing = 0;
  for (const char* mode : {"-c", "-u"}) {
    ScratchDir counting;
    lay(counting.path);
    RunOptions counted;
    counted.environment = {"LD_PRELOAD=" + shim, sanitizerOptions(":verify_asan_link_order=0")};
    std::vector<std::string> modeArgs = args;
    modeArgs.insert(modeArgs.begin(), mode);
    const std::map<std::string, long> uses = countHostCalls(counting.path, modeArgs, counted);
    ASSERT_GT(uses.count("pread") ? uses.at("pread") : 0, 0) << mode << ": the fault library counted no reads";
    for (const auto& [call, count] : uses) {
      if (call == "malloc") continue;  // the whole-run sweep above covers memory
      // EINTR only where a signal may interrupt the call.
      const bool interruptible =
          std::string(",renameat,rename,unlinkat,fsetxattr,fremovexattr,sync_file_range,fstat,fcntl,")
                                     .find("," + call + ",") == std::string::npos;
      for (const int code : {EIO, EINTR}) {
        if (code == EINTR && !interruptible) continue;
        for (long use = 1; use <= count; ++use) {
          const std::string what = std::string(mode) + ": " + call + " use " + std::to_string(use) + ", " +
                                   std::strerror(code);
          ScratchDir dir;
          lay(dir.path);
          const std::string before = snapshot(dir.path, "NODE1.CFG", false);
          RunOptions options = counted;
          options.environment.push_back("CFGFAN_FAULT=" + call + ":" + std::to_string(use) + ":" +
                                        std::to_string(code));
          const RunResult r = runBinary(dir.path, modeArgs, options);
          EXPECT_EQ(r.signal, 0) << what;
          EXPECT_EQ(readFile(dir / "NODE2.CFG"), sweepText(2)) << what;
          EXPECT_EQ(pendingFilesIn(dir.path), 0u) << what;
          const bool warned = r.err.find("Warning: ") != std::string::npos;
          if (std::string(mode) == "-c") {
            EXPECT_EQ(snapshot(dir.path, "NODE1.CFG", false), before) << what;
            if (code == EINTR) {
              EXPECT_EQ(r.status, 6) << what << "\n" << r.err;
              EXPECT_FALSE(warned) << what << "\n" << r.err;
            } else {
              EXPECT_TRUE(r.status == 3 || r.status == 4 || r.status == 6) << what << ": " << r.status;
              EXPECT_EQ(r.status == 4, warned) << what << "\n" << r.err;
            }
          } else {
            const std::string three = readFile(dir / "NODE3.CFG");
            EXPECT_TRUE(three == oldText(3) || three == sweepText(3)) << what << ": node 3 is torn";
            const bool four = fs::exists(dir / "NODE4.CFG");
            if (four) {
              EXPECT_EQ(readFile(dir / "NODE4.CFG"), sweepText(4)) << what;
            }
            const bool all = three == sweepText(3) && four;
            EXPECT_EQ(r.status == 0, all && !warned) << what << ": status " << r.status << "\n" << r.err;
            if (code == EINTR) {
              EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
            }
          }
          const int failures = testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
          if (failures > 0 && ++failing >= 5) return;
        }
      }
    }
  }
#endif
}

}  // namespace
