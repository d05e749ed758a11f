// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Whole runs in folders that another user can write, and on hosts that say
// no: a folder swapped for a link while the run goes on, a default ACL,
// long names, few descriptors, memory that runs out, what only the real run
// would find, a file capability, and a configuration file rewritten while it
// is read. Each node file stays old or new, nothing of ours is left, and
// nothing outside the node folders changes.
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "console.h"
#include "expected_output.h"
#include "run_binary.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The fault library for runs that make allocations fail or a writer
// rewrite the configuration, or empty where it cannot: a sanitized binary
// keeps its own allocator and reads.
std::string faultShim() {
#if defined(CFGFAN_FAULT_SHIM) && !defined(CFGFAN_SANITIZED)
  return CFGFAN_FAULT_SHIM;
#else
  return "";
#endif
}

RunOptions withShim(std::vector<std::string> environment) {
  RunOptions options;
  options.environment = std::move(environment);
  options.environment.push_back("LD_PRELOAD=" + faultShim());
  return options;
}

TEST(Hostile, AFolderSwappedForALinkNeverSendsAFileElsewhere) {
  const Nobody who = nobody();
  if (who.user < 0) GTEST_SKIP() << "the attacker runs as nobody, which needs root";
  if (const std::string why = whyCannotRunAs(who.user, who.group);
      !why.empty())
    GTEST_SKIP() << why;
  // nobody owns the folder above the node folders and swaps each of them,
  // again and again, with a link to a folder only root may enter, which
  // holds a file of root's under the node file's name.
  constexpr int kNodes = 30, kRuns = 100;
  ScratchDir dir;
  const fs::path up = dir / "up", secret = dir / "secret";
  fs::create_directory(up);
  fs::create_directory(secret);
  fs::permissions(secret, fs::perms(0700));
  writeFile(secret / "DOOR.CFG", "root's own");
  fs::permissions(secret / "DOOR.CFG", fs::perms(0600));
  writeFile(dir / "DOOR.SR", nodeText("1"));
  for (int node = 1; node <= kNodes; ++node) {
    const fs::path folder = up / ("node" + std::to_string(node));
    fs::create_directory(folder);
    fs::create_directory_symlink(secret, up / ("lnk" + std::to_string(node)));
    ASSERT_EQ(chown(folder.c_str(), static_cast<uid_t>(who.user), static_cast<gid_t>(who.group)), 0);
    ASSERT_EQ(lchown((up / ("lnk" + std::to_string(node))).c_str(), static_cast<uid_t>(who.user), static_cast<gid_t>(who.group)), 0);
  }
  ASSERT_EQ(chown(up.c_str(), static_cast<uid_t>(who.user), static_cast<gid_t>(who.group)), 0);

  // Ended however the test ends.
  struct Attacker {
    pid_t pid = -1;
    ~Attacker() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } attack;
  const pid_t attacker = attack.pid = fork();
  ASSERT_GE(attacker, 0);
  if (attacker == 0) {
    alarm(300);  // never outlives a test that went wrong
    if (chdir(up.c_str()) != 0 || setgid(static_cast<gid_t>(who.group)) != 0 || setuid(static_cast<uid_t>(who.user)) != 0) _exit(1);
    for (;;) {
      for (int node = 1; node <= kNodes; ++node) {
        const std::string folder = "node" + std::to_string(node), link = "lnk" + std::to_string(node);
        syscall(SYS_renameat2, AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
      }
    }
  }
  int refused = 0;
  for (int i = 0; i < kRuns; ++i) {
    const RunResult r =
        runBinary(dir.path, {"-o", "up/node1/DOOR.CFG", "DOOR.SR", kTmpl, std::to_string(kNodes)});
    ASSERT_TRUE(r.status == 0 || r.status == 4) << r.err;
    refused += r.status == 4;
    ASSERT_EQ(readFile(secret / "DOOR.CFG"), "root's own") << "run " << i << ": " << r.out;
  }
  kill(attacker, SIGKILL);
  waitpid(attacker, nullptr, 0);
  attack.pid = -1;
  const struct stat kept = statOf(secret / "DOOR.CFG");
  EXPECT_EQ(kept.st_uid, 0u);
  EXPECT_EQ(kept.st_mode & 07777, 0600u);
  EXPECT_EQ(filesIn(secret), Names{"DOOR.CFG"});
  EXPECT_EQ(pendingFilesIn(dir.path), 0u);
  std::cout << refused << " of " << kRuns << " runs refused a node through a swapped link\n";
}

TEST(Hostile, ALinkLeadsOutOfAnotherUsersFolderOnlyIntoThatUsersOwn) {
  const Nobody who = nobody();
  if (who.user < 0) GTEST_SKIP() << "the folders belong to nobody, which needs root";
  // nobody's folder holds the node folders: links to root's folder, by a
  // relative and an absolute path, and one to a folder of nobody's own.
  ScratchDir dir;
  const fs::path up = dir / "up";
  for (const char* folder : {"up", "secret", "up/mine", "up/node1"}) fs::create_directory(dir / folder);
  fs::create_directory_symlink("../secret", up / "node2");
  fs::create_directory_symlink(dir / "secret", up / "node3");
  fs::create_directory_symlink("mine", up / "node4");
  for (const char* name : {"up", "up/mine", "up/node1", "up/node2", "up/node3", "up/node4"})
    ASSERT_EQ(lchown((dir / name).c_str(), static_cast<uid_t>(who.user), static_cast<gid_t>(who.group)), 0);
  writeFile(up / "node1" / "DOOR.CFG", nodeText("1"));
  const std::string unsafe = std::string("Reason: ") + kUnsafeLink + "\n";
  const std::string err = "Warning: Unable to open up/node2/DOOR.CFG for writing!\n" + unsafe +
                          "Warning: Unable to open up/node3/DOOR.CFG for writing!\n" + unsafe;
  for (const bool dry : {true, false}) {
    std::vector<std::string> args = {"up/node1/DOOR.CFG", kTmpl, "4"};
    if (dry) args.insert(args.begin(), "-n");
    const RunResult r = runBinary(dir.path, args);
    EXPECT_EQ(r.err, err + notWritten(2, 3, dry)) << (dry ? "dry run" : "real run");
    EXPECT_EQ(r.status, 4);
  }
  EXPECT_EQ(filesIn(dir / "secret"), Names{});
  EXPECT_EQ(readFile(up / "mine" / "DOOR.CFG"), nodeText("4"));
  // The same links in root's own folder are followed: root trusts itself.
  ASSERT_EQ(lchown(up.c_str(), 0, 0), 0);
  const RunResult r = runBinary(dir.path, {"up/node1/DOOR.CFG", kTmpl, "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir / "secret" / "DOOR.CFG"), nodeText("3"));
}

TEST(Hostile, AFoldersDefaultAclReachesOnlyNewNodeFiles) {
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", nodeText("1"));
  writeFile(dir / "NODE2.CFG", "old");
  fs::permissions(dir / "NODE2.CFG", fs::perms(0640));
  if (!runCommand("setfacl -d -m u:nobody:rwx " + dir.path.string()))
    GTEST_SKIP() << "setfacl is not installed, or the file system has no ACLs";
  ASSERT_EQ(attribute(dir / "NODE2.CFG", "system.posix_acl_access"), "(none)");

  const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The replaced file has the old file's ACL, which is none.
  EXPECT_EQ(attribute(dir / "NODE2.CFG", "system.posix_acl_access"), "(none)");
  EXPECT_EQ(statOf(dir / "NODE2.CFG").st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(dir / "NODE2.CFG"), nodeText("2"));
  // A new node file gets what any new file there gets.
  EXPECT_NE(attribute(dir / "NODE3.CFG", "system.posix_acl_access"), "(none)");
}

// A default ACL for `folder` that lets `user` read and write what is made
// there, set with one call, as another writer of the folder would.
bool giveDefaultAcl(const fs::path& folder, std::uint32_t user) {
  struct Entry { std::uint16_t tag, perm; std::uint32_t id; };
  constexpr std::uint32_t kNone = 0xffffffff;
  const Entry entries[] = {{0x01, 7, kNone}, {0x02, 7, user}, {0x04, 5, kNone}, {0x10, 7, kNone}, {0x20, 5, kNone}};
  std::string value(4, '\0');
  value[0] = 2;  // the version of the extended attribute's form
  for (const Entry& e : entries) value.append(reinterpret_cast<const char*>(&e), sizeof e);
  return setxattr(folder.c_str(), "system.posix_acl_default", value.data(), value.size(), 0) == 0;
}

TEST(Hostile, ADefaultAclGivenWhileTheRunWritesReachesNoReplacedFile) {
  // The folder's owner, another user, gives it a default ACL the moment the
  // first new file appears: every replaced file keeps exactly its old file's
  // ACL, none, all the same.
  const Nobody who = nobody();
  if (who.user < 0) GTEST_SKIP() << "the ACL names nobody, which needs root";
  {
    ScratchDir probe;
    if (!giveDefaultAcl(probe.path, static_cast<std::uint32_t>(who.user)))
      GTEST_SKIP() << "the file system has no ACLs";
  }
  constexpr int kNodes = 40;
  int raced = 0;
  for (int round = 0; round < 100; ++round) {
    ScratchDir dir;
    writeFile(dir / "NODE1.CFG", nodeText("1"));
    for (int node = 2; node <= kNodes; ++node) {
      writeFile(dir / ("NODE" + std::to_string(node) + ".CFG"), "old");
      fs::permissions(dir / ("NODE" + std::to_string(node) + ".CFG"), fs::perms(0640));
    }
    ASSERT_EQ(chown(dir.path.c_str(), static_cast<uid_t>(who.user), static_cast<gid_t>(who.group)), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t watcher = fork();
    if (watcher == 0) {
      const int watch = inotify_init();
      if (watch < 0 || inotify_add_watch(watch, dir.path.c_str(), IN_CREATE) < 0) _exit(1);
      if (setgid(static_cast<gid_t>(who.group)) != 0 || setuid(static_cast<uid_t>(who.user)) != 0) _exit(1);
      if (write(ready[1], "x", 1) != 1) _exit(1);
      alignas(inotify_event) char events[4096];
      for (;;) {
        const ssize_t got = read(watch, events, sizeof events);
        if (got <= 0) _exit(1);
        for (ssize_t at = 0; at < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(events + at);
          if (event->len > 0 && std::strstr(event->name, ".cfgfan-"))
            _exit(giveDefaultAcl(dir.path, static_cast<std::uint32_t>(who.user)) ? 0 : 1);
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
    }
    ASSERT_GT(watcher, 0);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, std::to_string(kNodes)});
    kill(watcher, SIGKILL);
    int status = 0;
    waitpid(watcher, &status, 0);
    raced += WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_EQ(r.status, 0) << r.err;
    for (int node = 2; node <= kNodes; ++node) {
      const fs::path name = dir / ("NODE" + std::to_string(node) + ".CFG");
      EXPECT_EQ(attribute(name, "system.posix_acl_access"), "(none)") << "round " << round << ", node " << node;
      EXPECT_EQ(statOf(name).st_mode & 07777, 0640u) << "round " << round << ", node " << node;
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(raced, 0) << "the default ACL never came while the run wrote";
}

TEST(Hostile, NewNodeFilesTakeTheModeOfTheFileThatWasRead) {
  // The configuration file's name swapped in a loop between a private file
  // and a public one of the same size: each new node file gets the mode of
  // the file whose bytes it holds, never the other's.
  int mixed = 0, privateRuns = 0;
  for (int round = 0; round < 100; ++round) {
    ScratchDir dir;
    writeFile(dir / "NODE1.CFG", "C:\\BBS\\NODE1 private");
    writeFile(dir / "OTHER.CFG", "C:\\BBS\\NODE1 public!");
    fs::permissions(dir / "NODE1.CFG", fs::perms(0600));
    fs::permissions(dir / "OTHER.CFG", fs::perms(0666));
    const pid_t swapper = fork();
    if (swapper == 0) {
      const std::string a = (dir / "NODE1.CFG").string(), b = (dir / "OTHER.CFG").string();
      for (;;) syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    }
    ASSERT_GT(swapper, 0);
    RunOptions options;
    options.umask = 022;
    const RunResult r = runBinary(dir.path, {"NODE1.CFG", "C:\\BBS\\NODE", "3"}, options);
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    if (r.status != 0) continue;  // read while it changed, three times over
    for (const char* name : {"NODE2.CFG", "NODE3.CFG"}) {
      const std::string bytes = readFile(dir / name);
      const bool secret = bytes.find("private") != std::string::npos;
      privateRuns += secret;
      const unsigned mode = statOf(dir / name).st_mode & 0777;
      mixed += mode != (secret ? 0600u : 0644u);
      EXPECT_EQ(mode, secret ? 0600u : 0644u) << "round " << round << ": " << name << " holds " << bytes;
    }
    if (HasFailure()) break;
  }
  EXPECT_EQ(mixed, 0);
  EXPECT_GT(privateRuns, 0) << "the private file was never the one read";
}

TEST(Hostile, InAFolderAnotherUserMayWriteNoNodeFileBecomesRootsPrivilegedCopy) {
  // Another user hard-links root's setuid program as a node file and puts a
  // small program of their own in node 1's: root's run must not make that
  // program root's and setuid. In a folder only root may write, the same
  // files are replaced as ever, setuid kept.
  const Nobody who = nobody();
  if (who.user < 0) GTEST_SKIP() << "the folder belongs to nobody, which needs root";
  for (const bool theirs : {true, false}) {
    ScratchDir dir, programs;
    const fs::path board = dir / "board";
    fs::create_directory(board);
    writeFile(programs / "passwd", "root's setuid program");
    fs::permissions(programs / "passwd", fs::perms(04755));
    fs::create_hard_link(programs / "passwd", board / "NODE2.CFG");
    writeFile(board / "NODE3.CFG", "root's setuid file");
    fs::permissions(board / "NODE3.CFG", fs::perms(04755));
    writeFile(board / "NODE1.CFG", "D:\\BBS\\NODE1 their program");
    if (theirs) {
      ASSERT_EQ(chown(board.c_str(), static_cast<uid_t>(who.user), static_cast<gid_t>(who.group)), 0);
      ASSERT_EQ(chown((board / "NODE1.CFG").c_str(), static_cast<uid_t>(who.user), static_cast<gid_t>(who.group)), 0);
    }
    const RunResult r = runBinary(board, {"NODE1.CFG", kTmpl, "3"});
    const std::string what = theirs ? "nobody's folder" : "root's folder";
    EXPECT_EQ(readFile(programs / "passwd"), "root's setuid program") << what;
    EXPECT_EQ(statOf(programs / "passwd").st_mode & 07777, 04755u) << what;
    EXPECT_EQ(readFile(board / "NODE3.CFG"), "D:\\BBS\\NODE3 their program") << what;
    EXPECT_EQ(statOf(board / "NODE3.CFG").st_uid, 0u) << what;
    if (theirs) {
      EXPECT_EQ(r.err, "Warning: Unable to open NODE2.CFG for writing!\nReason: The file has other names\n" +
                           notWritten(1, 2)) << what;
      EXPECT_EQ(r.status, 4) << what;
      EXPECT_EQ(statOf(board / "NODE2.CFG").st_ino, statOf(programs / "passwd").st_ino) << what;
      EXPECT_EQ(statOf(board / "NODE3.CFG").st_mode & 07777, 0755u) << what << ": no setuid given";
      EXPECT_NE(r.out.find("Wrote NODE3.CFG\nNote: NODE3.CFG keeps no setuid bit: another user may write its folder.\n"),
                std::string::npos)
          << r.out;
    } else {
      EXPECT_EQ(r.out.find("Note: NODE3.CFG"), std::string::npos) << r.out;
      EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
      EXPECT_EQ(readFile(board / "NODE2.CFG"), "D:\\BBS\\NODE2 their program") << what;
      EXPECT_EQ(statOf(board / "NODE3.CFG").st_mode & 07777, 04755u) << what << ": setuid kept";
    }
  }
}

TEST(Hostile, LongNodeNamesEachTakeTheirOwnTemporaryName) {
  // Too long for the ending of a temporary name: each takes the short one,
  // which holds its node's number.
  const std::string stem(245, 'N');
  ScratchDir dir;
  writeFile(dir / (stem + "1.CFG"), nodeText("1"));
  const RunResult r = runBinary(dir.path, {stem + "1.CFG", kTmpl, "130"});
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 400);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(filesIn(dir.path).size(), 130u);
  EXPECT_EQ(readFile(dir / (stem + "130.CFG")), nodeText("130"));
  EXPECT_EQ(pendingFilesIn(dir.path), 0u);
}

TEST(Hostile, FewDescriptorsStillWriteEveryNode) {
  struct Case {
    std::string what, config;
    int nodes;
  };
  const Case cases[] = {
      {"one folder", "NODE1.CFG", 199},
      {"a folder a node", "node1/DOOR.CFG", 60},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (int node = 1; node <= c.nodes && c.config.find('/') != std::string::npos; ++node)
      fs::create_directory(dir / ("node" + std::to_string(node)));
    writeFile(dir / c.config, nodeText("1"));
    RunOptions options;
    options.openFiles = 16;
    const RunResult d = runBinary(dir.path, {"-n", c.config, kTmpl, std::to_string(c.nodes)}, options);
    const RunResult r = runBinary(dir.path, {c.config, kTmpl, std::to_string(c.nodes)}, options);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err.substr(0, 300);
    EXPECT_EQ(d.status, 0) << c.what;
    const std::string last = c.config.find('/') == std::string::npos
                                 ? "NODE" + std::to_string(c.nodes) + ".CFG"
                                 : "node" + std::to_string(c.nodes) + "/DOOR.CFG";
    EXPECT_EQ(readFile(dir / last), nodeText(std::to_string(c.nodes))) << c.what;
    EXPECT_EQ(pendingFilesIn(dir.path), 0u) << c.what;
  }
}

TEST(Hostile, MemoryThatRunsOutLeavesNothingPending) {
  if (faultShim().empty()) GTEST_SKIP() << "a sanitized binary cannot load the fault library";
  // 300 nodes in three batches; an allocation fails at points spread over
  // the run: early, in the first batch, in the middle, near the end.
  constexpr int kNodes = 300;
  const std::vector<std::string> args = {"NODE1.CFG", kTmpl, std::to_string(kNodes)};
  ScratchDir counting;
  writeFile(counting / "NODE1.CFG", nodeText("1"));
  const long uses = countHostCalls(counting.path, args, withShim({}))["malloc"];
  ASSERT_GT(uses, 300) << "the fault library counted no allocations";
  for (const long percent : {5L, 20L, 45L, 70L, 95L}) {
    const long use = uses * percent / 100;
    ScratchDir dir;
    writeFile(dir / "NODE1.CFG", nodeText("1"));
    for (int node = 2; node <= kNodes; ++node)
      writeFile(dir / ("NODE" + std::to_string(node) + ".CFG"), "old");
    const RunResult r = runBinary(dir.path, args, withShim({"CFGFAN_FAULT=malloc:" + std::to_string(use) + ":12"}));
    const std::string what = "allocation " + std::to_string(use) + " of " + std::to_string(uses);
    EXPECT_EQ(r.signal, 0) << what;
    EXPECT_EQ(pendingFilesIn(dir.path), 0u) << what;
    int written = 0;
    for (int node = 2; node <= kNodes; ++node) {
      const std::string bytes = readFile(dir / ("NODE" + std::to_string(node) + ".CFG"));
      ASSERT_TRUE(bytes == "old" || bytes == nodeText(std::to_string(node))) << what << ": node " << node;
      written += bytes != "old";
    }
    if (r.status != 0) {
      EXPECT_NE(r.err.find("\nReason: "), std::string::npos) << what << ": " << r.err;
      // Status 3 says nothing was written.
      EXPECT_EQ(r.status == 3, written == 0) << what << ": status " << r.status << ", " << written << " written";
    }
  }
}

// Rows where only the real run would find out, by trying, that a node file
// cannot be written: now the look finds it, in the dry run too.
struct LookCase {
  std::string what;
  std::vector<std::string> args;                  // after -n for the dry run
  std::function<bool(const fs::path&)> prepare;   // false: cannot be made here
  std::string err;                                // the real and the dry run's
  int status;
  bool asNobody = false;
  std::function<void(const fs::path&)> undo = [](const fs::path&) {};
};

// Makes a chain of folders too long for one path, part by part.
bool makeDeepFolder(const fs::path& top, const std::string& part, int depth) {
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < depth && fd >= 0; ++i) {
    const int next = mkdirat(fd, part.c_str(), 0755) == 0 ? openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY) : -1;
    close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::vector<LookCase> lookCases() {
  const std::string part(200, 'd');
  std::string deep;
  for (int i = 0; i < 25; ++i) deep += part + "/";  // 5025 bytes: past PATH_MAX
  const std::string stem(250, 'N');
  // Refused, with the line at the end: `of` nodes in the run, and the
  // folder's name where the reason is the folder's.
  const auto refused = [](const std::string& node, const std::string& reason, long of = 1,
                          const std::string& folder = "") {
    return "Warning: Unable to open " + node + " for writing!\nReason: " + reason + "\n" +
           notWritten(1, of, false, folder.empty() ? "" : reason + " (folder " + folder + ")");
  };
  return {
      {"an append-only node folder", {"node1/DOOR.CFG", kTmpl, "2"},
       [](const fs::path& d) {
         fs::create_directory(d / "node2");
         return runCommand("chattr +a " + (d / "node2").string());
       },
       refused("node2/DOOR.CFG", kImmutableFolder, 1, "node2"), 4, false,
       [](const fs::path& d) { runCommand("chattr -a " + (d / "node2").string()); }},
      {"a node name past the longest a name may be", {stem + "1.CFG", kTmpl, "10"},
       [](const fs::path&) { return true; }, refused(stem + "10.CFG", "File name too long", 9), 4},
      {"a node path past the longest a path may be", {"-o", deep + "NODE1.CFG", "NODE.SR", kTmpl, "2"},
       [part](const fs::path& d) { return makeDeepFolder(d, part, 25); }, "", 0, false,
       [](const fs::path& d) { runCommand("rm -rf " + (d / std::string(200, 'd')).string()); }},
      {"a node file something is mounted on", {"NODE1.CFG", kTmpl, "2"},
       [](const fs::path& d) {
         writeFile(d / "NODE2.CFG", "old");
         writeFile(d / "OTHER", "other");
         return mount((d / "OTHER").c_str(), (d / "NODE2.CFG").c_str(), nullptr, MS_BIND, nullptr) == 0;
       },
       refused("NODE2.CFG", "Device or resource busy"), 4, false,
       [](const fs::path& d) { umount((d / "NODE2.CFG").c_str()); }},
      {"a node folder that may be written and searched, not read", {"node1/DOOR.CFG", kTmpl, "2"},
       [](const fs::path& d) {
         fs::create_directory(d / "node2");
         return chmod((d / "node2").c_str(), 0733) == 0;
       },
       refused("node2/DOOR.CFG", "Permission denied", 1, "node2"), 4, true},
  };
}

class HostileLook : public testing::TestWithParam<LookCase> {};

void PrintTo(const LookCase& c, std::ostream* os) { *os << c.what; }

TEST_P(HostileLook, TheLookFindsWhatOnlyTheRealRunWouldHaveFound) {
  const LookCase& c = GetParam();
  const Nobody who = nobody();
  const std::string stem(250, 'N');
  if (c.asNobody && who.user < 0) GTEST_SKIP() << c.what << ": runs as nobody, which needs root";
  if (c.asNobody) {
    if (const std::string why = whyCannotRunAs(who.user, who.group);
        !why.empty())
      GTEST_SKIP() << c.what << ": " << why;
  }
  ScratchDir real, dry;
  bool made = true;
  for (const ScratchDir* d : {&real, &dry}) {
    // The runner's own folder: none but the runner and root may write it.
    if (c.asNobody) {
      ASSERT_EQ(chown(d->path.c_str(), static_cast<uid_t>(who.user), static_cast<gid_t>(who.group)), 0);
    }
    fs::create_directories(d->path / "node1");
    fs::permissions(d->path / "node1", fs::perms(0755));
    for (const char* config : {"NODE1.CFG", "NODE.SR", "node1/DOOR.CFG"})
      writeFile(d->path / config, nodeText("1"));
    writeFile(d->path / (stem + "1.CFG"), nodeText("1"));
    made = c.prepare(d->path) && made;
  }
  if (!made) {
    for (const ScratchDir* d : {&real, &dry}) c.undo(d->path);
    GTEST_SKIP() << c.what << ": the scene cannot be made here (chattr and mount need root)";
  }
  RunOptions options;
  if (c.asNobody) {
    options.user = static_cast<int>(who.user);
    options.group = static_cast<int>(who.group);
  }
  std::vector<std::string> dryArgs = {"-n"};
  dryArgs.insert(dryArgs.end(), c.args.begin(), c.args.end());
  const RunResult r = runBinary(real.path, c.args, options);
  const RunResult d = runBinary(dry.path, dryArgs, options);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  // The dry run says the same, but that they would not be written.
  EXPECT_EQ(d.err, std::regex_replace(r.err, std::regex("were not written"), "would not be written"));
  EXPECT_EQ(d.status, r.status);
  EXPECT_EQ(pendingFilesIn(real.path), 0u);
  for (const ScratchDir* dir : {&real, &dry}) c.undo(dir->path);
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileLook, testing::ValuesIn(lookCases()),
                         [](const auto& row) { return testNameOf(row.param.what); });

TEST(Hostile, AFileCapabilityIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file a capability";
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", nodeText("1"));
  writeFile(dir / "NODE2.CFG", "old");
  fs::permissions(dir / "NODE2.CFG", fs::perms(0755));
  // A capability set (version 2): CAP_NET_BIND_SERVICE, permitted and effective.
  const std::uint32_t blob[5] = {0x02000001, 1u << 10, 0, 0, 0};
  if (lsetxattr((dir / "NODE2.CFG").c_str(), "security.capability", blob, sizeof blob, 0) != 0)
    GTEST_SKIP() << "the file system takes no capability";
  const std::string before = attribute(dir / "NODE2.CFG", "security.capability");
  const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir / "NODE2.CFG"), nodeText("2"));
  EXPECT_EQ(attribute(dir / "NODE2.CFG", "security.capability"), before);
}

TEST(Hostile, AConfigurationRewrittenWhileItIsReadIsReadAgain) {
  if (faultShim().empty()) GTEST_SKIP() << "a sanitized binary cannot load the fault library";
  // Large enough that half of it still holds the template: a copy of half
  // would look like a file of its own.
  const std::string source = nodeText("1") + "\r\n" + std::string(200000, 'x');
  {
    // Cut to half as it is read, whole again by the next read: read again.
    ScratchDir dir;
    writeFile(dir / "NODE1.CFG", source);
    const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "3"},
                                  withShim({"CFGFAN_REWRITE=" + (dir / "NODE1.CFG").string() + ":half"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "NODE3.CFG").size(), source.size());
  }
  {
    // Changed at every read: nothing is written.
    ScratchDir dir;
    writeFile(dir / "NODE1.CFG", source);
    const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "3"},
                                  withShim({"CFGFAN_REWRITE=" + (dir / "NODE1.CFG").string() + ":every"}));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "Unable to read NODE1.CFG completely - Cannot continue.\n"
                     "Reason: The file changed while it was read\n");
    EXPECT_EQ(filesIn(dir.path), Names{"NODE1.CFG"});
  }
}

}  // namespace
