// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Whole runs, as root, where what the folder promised of a new file is not
// what the file got: a folder made setgid while the run goes on, a mount
// that gives every new file its folder's group, an ACL still to come, and
// new node files in another user's folder. Every decision on a new file's
// owner, group and mode is made from what the file itself shows.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "expected_output.h"
#include "run_binary.h"
#include "mounts.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

void own(const fs::path& path, int user, int group) {
  ASSERT_EQ(lchown(path.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(group)), 0) << path;
}

// A root-owned node file that only root and its group may read.
void rootsSecret(const fs::path& path, const std::string& text) {
  writeFile(path, text);
  own(path, 0, 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
}

TEST(FileFacts, AFolderMadeSetgidMidRunNeverGivesItsGroupRootsFiles) {
  const Nobody who = nobody();
  if (who.user < 0) GTEST_SKIP() << "the folder's group is nobody's, which needs root";
  // The board's user owns the door folder and turns its setgid bit on and
  // off while root's run replaces root:root 0640 node files there.
  constexpr int kNodes = 2000;
  ScratchDir dir;
  const fs::path door = dir / "door";
  fs::create_directory(door);
  own(door, who.user, who.group);
  writeFile(door / "NODE1.CFG", nodeText("1") + "\r\nPassword=root's");
  ASSERT_EQ(chmod((door / "NODE1.CFG").c_str(), 0640), 0);
  for (int node = 2; node <= kNodes; ++node) rootsSecret(door / ("NODE" + std::to_string(node) + ".CFG"), "old");
  std::atomic<bool> done{false};
  std::thread flipper([&] {
    for (bool on = true; !done; on = !on) chmod(door.c_str(), on ? 02755 : 0755);
  });
  const RunResult r = runBinary(door, {"--no-sync", "-q", "NODE1.CFG", kTmpl, std::to_string(kNodes)});
  done = true;
  flipper.join();
  EXPECT_EQ(r.status, 0) << r.err;
  int wrongGroup = 0;
  for (int node = 2; node <= kNodes; ++node) {
    const struct stat st = statOf(door / ("NODE" + std::to_string(node) + ".CFG"));
    if (st.st_gid != 0 || (st.st_mode & 07777) != 0640) ++wrongGroup;
  }
  EXPECT_EQ(wrongGroup, 0) << "of " << kNodes - 1 << " node files, not root:root 0640";
  EXPECT_EQ(pendingFilesIn(door), 0u);
}

TEST(FileFacts, OnAGrpidMountANodeFileKeepsItsOwnGroup) {
  const Nobody who = nobody();
  if (who.user < 0) GTEST_SKIP() << "the folder's group is nobody's, which needs root";
  // With grpid every new file gets its folder's group, setgid or not.
  ScratchDir dir;
  LoopMount mount;
  const std::string why = mountExt4(mount, dir / "ext4.img", dir / "disk", "grpid");
  if (!why.empty()) GTEST_SKIP() << why;
  const fs::path door = dir / "disk/door";
  fs::create_directory(door);
  own(door, 0, who.group);
  ASSERT_EQ(chmod(door.c_str(), 0755), 0);
  rootsSecret(door / "NODE1.CFG", nodeText("1"));
  rootsSecret(door / "NODE2.CFG", "old");
  const RunResult r = runBinary(door, {"NODE1.CFG", kTmpl, "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* name : {"NODE2.CFG", "NODE3.CFG"}) {
    const struct stat st = statOf(door / name);
    EXPECT_EQ(st.st_gid, 0u) << name;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
  }
  EXPECT_EQ(readFile(door / "NODE2.CFG"), nodeText("2"));
}

TEST(FileFacts, ANodeFileWithAnAclIsPrivateUntilItHasIt) {
  if (geteuid() != 0) GTEST_SKIP() << "the node files are root's, which needs root";
  if (straceProgram().empty()) GTEST_SKIP() << "strace is not installed";
  if (!runCommand("command -v setfacl")) GTEST_SKIP() << "setfacl is not installed";
  // Root's setgid folder of the board's group; its node files give that
  // group nothing and a second account read, through an ACL whose mask the
  // mode's group bits show. Made with that mode, the new file would let
  // the group in until the ACL came.
  ScratchDir dir;
  const Nobody who = nobody();
  const int group = who.group >= 0 ? who.group : 0;
  own(dir.path, 0, group);
  ASSERT_EQ(chmod(dir.path.c_str(), 02755), 0);
  writeFile(dir / "NODE1.CFG", nodeText("1"));
  for (const char* name : {"NODE2.CFG", "NODE3.CFG"}) {
    writeFile(dir / name, "Password=secret");
    own(dir / name, 0, group);
    ASSERT_EQ(chmod((dir / name).c_str(), 0640), 0);
  }
  if (!runCommand("setfacl -m g::---,m::r--,u:1234:r-- " + (dir / "NODE2.CFG").string()))
    GTEST_SKIP() << "the file system has no ACLs";
  RunResult r;
  const std::vector<std::string> trace = traceRun(dir.path, {"NODE1.CFG", kTmpl, "3"}, "openat", &r);
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> madeWith;
  for (const std::string& line : trace) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex("\"(NODE[0-9]\\.CFG)\\.cfgfan-[^\"]*\", .*O_CREAT.*, (0[0-7]+)\\)")))
      madeWith[m[1].str()] = m[2].str();
  }
  EXPECT_EQ(madeWith["NODE2.CFG"], "0600");  // its ACL is still to come
  EXPECT_EQ(madeWith["NODE3.CFG"], "0640");  // no ACL: its mode is all it gets
  EXPECT_NE(attribute(dir / "NODE2.CFG", "system.posix_acl_access"), "(none)");
  EXPECT_TRUE(runCommand("getfacl -cp " + (dir / "NODE2.CFG").string() + " | grep -qx 'user:1234:r--'"));
  EXPECT_EQ(statOf(dir / "NODE2.CFG").st_mode & 07777, 0640u);
}

TEST(FileFacts, ANewNodeFileIsACopyOfNode1sOwnerGroupAndMode) {
  const Nobody who = nobody();
  if (who.user < 0) GTEST_SKIP() << "the files are nobody's, which needs root";
  const int bbs = who.user, board = who.group;  // the board's user and group
  struct Case {
    std::string what;
    int folderUser, folderGroup;
    unsigned folderMode;
    int user, group;  // of NODE1.CFG
    unsigned mode, umask;
    bool asBoard;  // run by the board's user, not root
    int newUser, newGroup;
    unsigned newMode;
  };
  const Case cases[] = {
      // The new node files keep root's secret from the board's group as
      // NODE1.CFG does.
      {"root's secret in root's setgid folder of the board's group", 0, board, 02755, 0, 0, 0640, 022, false, 0, 0,
       0640},
      // The door, which runs as the board's user, can still write them.
      {"root's run in the board user's folder", bbs, board, 0755, bbs, board, 0664, 002, false, bbs, board, 0664},
      // A group the runner may not give gets no rights at all.
      {"node 1's group one the runner is not in", bbs, board, 0755, bbs, 0, 0644, 022, true, bbs, board, 0604},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    own(dir.path, c.folderUser, c.folderGroup);
    ASSERT_EQ(chmod(dir.path.c_str(), c.folderMode), 0);
    writeFile(dir / "NODE1.CFG", nodeText("1"));
    own(dir / "NODE1.CFG", c.user, c.group);
    ASSERT_EQ(chmod((dir / "NODE1.CFG").c_str(), c.mode), 0);
    RunOptions options;
    options.umask = static_cast<int>(c.umask);
    if (c.asBoard) {
      if (const std::string why = whyCannotRunAs(who.user, who.group); !why.empty()) GTEST_SKIP() << why;
      options.user = who.user;
      options.group = who.group;
    }
    const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "3"}, options);
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
    for (const char* name : {"NODE2.CFG", "NODE3.CFG"}) {
      const struct stat st = statOf(dir / name);
      EXPECT_EQ(st.st_uid, static_cast<uid_t>(c.newUser)) << c.what << ": " << name;
      EXPECT_EQ(st.st_gid, static_cast<gid_t>(c.newGroup)) << c.what << ": " << name;
      EXPECT_EQ(st.st_mode & 07777, c.newMode) << c.what << ": " << name;
    }
  }
}

}  // namespace
