// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Whole runs as root in folders that the board's user (nobody) may write,
// each with the scene that user would lay: what decides is who may write a
// folder, not who owns it, and the configuration file is reached by the
// same rule as every node folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/fs.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "console.h"
#include "expected_output.h"
#include "run_binary.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

void giveTo(const fs::path& path, const Nobody& who) {
  ASSERT_EQ(lchown(path.c_str(), static_cast<uid_t>(who.user), static_cast<gid_t>(who.group)), 0) << path;
}

// Each test's scene: the board's user, a folder only root may enter, and
// the board's folder, the board user's.
class Trust : public testing::Test {
 protected:
  void SetUp() override {
    if (who.user < 0) GTEST_SKIP() << "the board belongs to nobody, which needs root";
    fs::create_directory(secret);
    fs::permissions(secret, fs::perms(0700));
    fs::create_directory(board);
    giveTo(board, who);
  }
  const Nobody who = nobody();
  ScratchDir dir;
  const fs::path secret = dir / "root-only", board = dir / "board";
};

TEST_F(Trust, TheConfigurationFileNeverReadsForAnotherUserWhatTheyMayNotRead) {
  writeFile(secret / "secret", "C:\\BBS\\NODE1 root's secret");
  fs::permissions(secret / "secret", fs::perms(0600));
  // Anyone may read it, but only root may reach its folder.
  writeFile(secret / "open", "C:\\BBS\\NODE1 anyone may read this");
  fs::permissions(secret / "open", fs::perms(0644));
  const fs::path common = dir / "common";
  fs::create_directory(common);
  writeFile(common / "open", "C:\\BBS\\NODE1 anyone may read this");
  fs::permissions(common / "open", fs::perms(0644));
  writeFile(common / "acl", "C:\\BBS\\NODE1 all but the board's user may read this");
  fs::permissions(common / "acl", fs::perms(0644));
  const bool acls = runCommand("setfacl -m u:nobody:--- " + (common / "acl").string());
  struct Case {
    std::string what;
    std::function<void()> lay;
    std::string reason;  // empty: it is read
  };
  const Case cases[] = {
      {"a link to a root-only file", [&] { fs::create_symlink(secret / "secret", board / "NODE1.CFG"); }, kHiddenFile},
      {"a hard link to a root-only file", [&] { fs::create_hard_link(secret / "secret", board / "NODE1.CFG"); },
       kHiddenFile},
      {"a link to a file anyone may read in a folder only root may enter",
       [&] { fs::create_symlink(secret / "open", board / "NODE1.CFG"); }, kHiddenFile},
      {"a link to a file anyone may read in a folder anyone may enter",
       [&] { fs::create_symlink(common / "open", board / "NODE1.CFG"); }, ""},
      {"a relative link to the same", [&] { fs::create_symlink("../common/open", board / "NODE1.CFG"); }, ""},
      {"a link to a file whose ACL keeps the board's user out",
       [&] { fs::create_symlink(acls ? common / "acl" : secret / "open", board / "NODE1.CFG"); }, kHiddenFile},
      {"root's own file, one name", [&] { writeFile(board / "NODE1.CFG", "C:\\BBS\\NODE1 root's master"); }, ""},
  };
  for (const Case& c : cases) {
    for (const auto& entry : fs::directory_iterator(board)) fs::remove(entry.path());
    c.lay();
    if (fs::is_symlink(board / "NODE1.CFG")) giveTo(board / "NODE1.CFG", who);
    for (const char* mode : {"", "-c", "-u"}) {
      std::vector<std::string> args = {"NODE1.CFG", "C:\\BBS\\NODE", "2"};
      if (*mode) args.insert(args.begin(), mode);
      const RunResult r = runBinary(board, args);
      if (c.reason.empty()) {
        EXPECT_TRUE(r.status == 0 || r.status == 6) << c.what << " " << mode << "\n" << r.err;
      } else {
        EXPECT_EQ(r.err, "Unable to open NODE1.CFG for reading - Cannot continue.\nReason: " + c.reason + "\n")
            << c.what << " " << mode;
        EXPECT_EQ(r.status, 3) << c.what << " " << mode;
        EXPECT_FALSE(fs::exists(board / "NODE2.CFG")) << c.what << " " << mode;
      }
    }
  }
  EXPECT_EQ(readFile(secret / "secret"), "C:\\BBS\\NODE1 root's secret");
}

TEST_F(Trust, TheCheckNeverComparesANodeFileAnotherUserLinkedToWhatTheyMayNotRead) {
  writeFile(board / "NODE1.CFG", nodeText("1"));
  giveTo(board / "NODE1.CFG", who);
  // The guess at the root-only file is right: a check must not say so.
  writeFile(secret / "secret", nodeText("2"));
  fs::permissions(secret / "secret", fs::perms(0600));
  fs::create_symlink(secret / "secret", board / "NODE2.CFG");
  giveTo(board / "NODE2.CFG", who);
  // Nor one that anyone may read where only root may reach it.
  writeFile(secret / "open", nodeText("3"));
  fs::permissions(secret / "open", fs::perms(0644));
  fs::create_symlink(secret / "open", board / "NODE3.CFG");
  giveTo(board / "NODE3.CFG", who);
  const RunResult c = runBinary(board, {"-c", "NODE1.CFG", kTmpl, "3"});
  EXPECT_NE(c.out.find("Differs NODE2.CFG at line 1\nDiffers NODE3.CFG at line 1\n"), std::string::npos) << c.out;
  EXPECT_EQ(c.status, 6);
  // The update replaces the link, and leaves what it led to alone.
  const RunResult u = runBinary(board, {"-u", "NODE1.CFG", kTmpl, "3"});
  EXPECT_EQ(u.status, 0) << u.err;
  EXPECT_FALSE(fs::is_symlink(board / "NODE2.CFG"));
  EXPECT_EQ(readFile(secret / "secret"), nodeText("2"));
}

TEST(TrustByWriters, ALinkInAFolderAnotherUserMayWriteLeadsOnlyWhereTheyMayWrite) {
  // Root's board folder, which nobody may write through an ACL, through its
  // group, or as everyone in a sticky folder: nobody makes node2 a link to
  // a root-only folder. Root's file there is never written.
  const Nobody who = nobody();
  if (who.user < 0) GTEST_SKIP() << "the board's user is nobody, which needs root";
  struct Case {
    std::string what;
    std::function<bool(const fs::path&)> share;  // lets nobody write the board folder
  };
  const Case cases[] = {
      {"an ACL", [](const fs::path& b) { return runCommand("setfacl -m u:nobody:rwx " + b.string()); }},
      {"its group",
       [&who](const fs::path& b) {
         return chown(b.c_str(), 0, static_cast<gid_t>(who.group)) == 0 && chmod(b.c_str(), 02775) == 0;
       }},
      {"a sticky folder everyone may write", [](const fs::path& b) { return chmod(b.c_str(), 01777) == 0; }},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const fs::path secret = dir / "root-only";
    fs::create_directory(secret);
    fs::permissions(secret, fs::perms(0700));
    writeFile(secret / "DOOR.CFG", "root's own");
    const fs::path board = dir / "board";
    // The node folders are the board user's, as they should be.
    fs::create_directories(board / "node1");
    writeFile(board / "node1" / "DOOR.CFG", nodeText("1"));
    giveTo(board / "node1", who);
    giveTo(board / "node1" / "DOOR.CFG", who);
    if (!c.share(board)) {
      ADD_FAILURE() << c.what << ": the scene cannot be made";
      continue;
    }
    fs::create_symlink(secret, board / "node2");
    giveTo(board / "node2", who);
    const RunResult r = runBinary(board, {"node1/DOOR.CFG", kTmpl, "2"});
    EXPECT_EQ(r.err, "Warning: Unable to open node2/DOOR.CFG for writing!\nReason: " + std::string(kUnsafeLink) +
                         "\n" + notWritten(1, 1, false, std::string(kUnsafeLink) + " (folder node2)"))
        << c.what;
    EXPECT_EQ(r.status, 4) << c.what;
    EXPECT_EQ(readFile(secret / "DOOR.CFG"), "root's own") << c.what;
  }
}

TEST(TrustByWriters, AFolderRenamedIntoANodesPlaceIsNeverWritten) {
  // In nobody's folder, root's node1 (holding the master) and nobody's
  // node2 are swapped: once before the run, then in a loop while 100 runs
  // go on. The master is never written.
  const Nobody who = nobody();
  if (who.user < 0) GTEST_SKIP() << "the board belongs to nobody, which needs root";
  const std::string master = "[Door]\r\nPath=C:\\BBS\\NODE1\r\nKey=root's master";
  ScratchDir dir;
  const fs::path board = dir / "board";
  fs::create_directories(board / "node1");
  fs::create_directories(board / "node2");
  giveTo(board, who);
  giveTo(board / "node2", who);
  writeFile(board / "node1" / "GAME.CFG", master);
  writeFile(board / "node2" / "GAME.CFG", "[Door]\r\nPath=C:\\BBS\\NODE1\r\nKey=nobody's");
  giveTo(board / "node2" / "GAME.CFG", who);
  const fs::path rootsFolder = board / "node1";
  const auto exchange = [&] {
    return syscall(SYS_renameat2, AT_FDCWD, (board / "node1").c_str(), AT_FDCWD, (board / "node2").c_str(),
                   RENAME_EXCHANGE) == 0;
  };
  // Once: root's folder now stands at node2.
  ASSERT_TRUE(exchange());
  const RunResult once = runBinary(board, {"node1/GAME.CFG", "C:\\BBS\\NODE", "2"});
  EXPECT_EQ(once.status, 4) << once.err;
  EXPECT_NE(once.err.find("Reason: " + std::string(kFolderOfAnother)), std::string::npos) << once.err;
  // Then in a loop.
  const pid_t swapper = fork();
  if (swapper == 0) {
    for (;;) exchange();
  }
  ASSERT_GT(swapper, 0);
  for (int round = 0; round < 100; ++round) runBinary(board, {"node1/GAME.CFG", "C:\\BBS\\NODE", "2"});
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);
  const fs::path rootsNow = statOf(board / "node1").st_uid == 0 ? board / "node1" : board / "node2";
  EXPECT_EQ(readFile(rootsNow / "GAME.CFG"), master);
  EXPECT_EQ(statOf(rootsNow).st_uid, 0u);
}

TEST_F(Trust, AConfigurationFileSwappedForALinkIsNeverReadThroughIt) {
  // The board's user exchanges its NODE1.CFG with a link to a root-only
  // file, again and again, while root's runs go on.
  writeFile(secret / "secret", nodeText("1") + "\r\nPassword=root's secret");
  fs::permissions(secret / "secret", fs::perms(0600));
  writeFile(board / "NODE1.CFG", nodeText("1"));
  giveTo(board / "NODE1.CFG", who);
  fs::create_symlink(secret / "secret", board / "swap");
  giveTo(board / "swap", who);
  const auto exchange = [&] {
    return syscall(SYS_renameat2, AT_FDCWD, (board / "NODE1.CFG").c_str(), AT_FDCWD, (board / "swap").c_str(),
                   RENAME_EXCHANGE) == 0;
  };
  const pid_t swapper = fork();
  if (swapper == 0) {
    if (setgid(static_cast<gid_t>(who.group)) != 0 || setuid(static_cast<uid_t>(who.user)) != 0) _exit(1);
    for (;;) exchange();
  }
  ASSERT_GT(swapper, 0);
  int read = 0;
  for (int round = 0; round < 200; ++round) {
    const RunResult r = runBinary(board, {"--no-sync", "NODE1.CFG", kTmpl, "2"});
    if (r.status == 0) ++read;
    if (fs::exists(board / "NODE2.CFG")) {
      EXPECT_EQ(readFile(board / "NODE2.CFG").find("secret"), std::string::npos) << "round " << round;
      fs::remove(board / "NODE2.CFG");
    }
  }
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);
  EXPECT_GT(read, 0) << "the runs read the board's own file now and then";
}

}  // namespace
