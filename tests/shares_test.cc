// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Whole runs of the binary where node folders are on a share or a FAT disk:
// a step that fails there is named, a new file that cannot be removed is
// named too, the files a stopped run (or a crashed machine) left are
// removed where no run holds them, an NFSv4 ACL is kept or the node
// refused, a configuration file another machine is still writing is taken
// only once it stands still; and real runs on a FAT image and over sshfs,
// where this machine can mount them.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "console.h"
#include "expected_output.h"
#include "run_binary.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The fault library's settings for a run, or empty where this build has
// none (the sanitizers keep their own allocator and calls).
std::vector<std::string> faultEnvironment(const std::string& setting) {
#if !defined(CFGFAN_FAULT_SHIM) || defined(CFGFAN_SANITIZED)
  (void)setting;
  return {};
#else
  return {"LD_PRELOAD=" CFGFAN_FAULT_SHIM, setting};
#endif
}

TEST(Shares, AStepThatFailsIsNamedAndANewFileLeftBehindToo) {
  if (faultEnvironment("").empty()) GTEST_SKIP() << "no fault library for this build";
  struct Case {
    std::string fault, warning, reason;
    bool leftBehind;
  };
  const std::string opening = "Warning: Unable to open NODE2.CFG for writing!";
  const std::string writing = "Warning: Unable to write NODE2.CFG completely!";
  const std::string io = errorText(EIO);
  const Case cases[] = {
      // Nothing was written: the new file could not be given what the old
      // one has.
      // (The folder's own listing comes first.)
      {"flistxattr:2:" + std::to_string(EIO), opening, io + " (reading the file's extended attributes)", false},
      {"fchmod:1:" + std::to_string(EIO), opening, io + " (giving the new file its permissions)", false},
      {"fsync:1:" + std::to_string(EIO), writing, io + " (putting the new file on the disk)", false},
      {"renameat:1:" + std::to_string(EIO), writing, io + " (renaming the new file over the node file)", false},
      // The disk filled, and the new file could not be removed either.
      {"write:1:" + std::to_string(ENOSPC) + ",unlinkat:1:" + std::to_string(EIO), writing, errorText(ENOSPC),
       true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir / "NODE1.CFG", nodeText("1"));
    writeFile(dir / "NODE2.CFG", "old");
    // A mode the umask would take from: the new file is made private and
    // given it.
    fs::permissions(dir / "NODE2.CFG", fs::perms(0666));
    RunOptions options;
    options.umask = 022;
    options.environment = faultEnvironment("CFGFAN_FAULT=" + c.fault);
    const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "2"}, options);
    std::string expected = c.warning + "\nReason: " + c.reason + "\n";
    if (c.leftBehind) {
      ASSERT_EQ(pendingFilesIn(dir.path), 1u) << c.fault;
      const std::string left = filesIn(dir.path).at(2);
      expected += "Warning: Unable to remove " + left + "!\nReason: " + io + "\n";
      EXPECT_EQ(left.rfind("NODE2.CFG.cfgfan-", 0), 0u) << left;
    } else {
      EXPECT_EQ(pendingFilesIn(dir.path), 0u) << c.fault;
    }
    EXPECT_EQ(r.err, expected + notWritten(1, 1)) << c.fault;
    EXPECT_EQ(r.status, 4) << c.fault;
    EXPECT_EQ(readFile(dir / "NODE2.CFG"), "old") << c.fault;
  }
}

TEST(Shares, AnNfs4AclThatCannotBeKeptIsNoReplacement) {
  // As a kernel NFSv4 client lists a file's ACL; a local file system takes
  // no such attribute, as a share that cannot set it would not.
  if (faultEnvironment("").empty()) GTEST_SKIP() << "no fault library for this build";
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", nodeText("1"));
  writeFile(dir / "NODE2.CFG", "old");
  RunOptions options;
  options.environment = faultEnvironment("CFGFAN_NFS4_ACL=1");
  const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "3"}, options);
  EXPECT_EQ(r.err, "Warning: Unable to open NODE2.CFG for writing!\nReason: " + errorText(EOPNOTSUPP) +
                       " (giving the new file its ACL)\n" + notWritten(1, 2));
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(readFile(dir / "NODE2.CFG"), "old");
  // A new node file has no ACL to keep.
  EXPECT_EQ(readFile(dir / "NODE3.CFG"), nodeText("3"));
  EXPECT_EQ(pendingFilesIn(dir.path), 0u);
}

// Holds an exclusive lock on a file, as a running cfgfan holds one on each
// new file until it is renamed.
struct Locked {
  int fd = -1;
  explicit Locked(const fs::path& path) {
    fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) flock(fd, LOCK_EX);
  }
  ~Locked() {
    if (fd >= 0) close(fd);
  }
};

// Dates every new file of cfgfan's under `dir` an hour back, as a stopped
// run's are by the next night's run.
void ageStoppedRunsFiles(const fs::path& dir) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().find(".cfgfan-") != std::string::npos) {
      ASSERT_EQ(utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << entry.path();
    }
  }
}

TEST(Shares, AStoppedRunsFilesAreRemovedWhereNoRunHoldsThem) {
  // Left by a run killed outright, in one folder of many nodes.
  ScratchDir one;
  writeFile(one / "NODE1.CFG", nodeText("1"));
  const std::vector<std::string> many = {"--no-sync", "NODE1.CFG", kTmpl, "9000"};
  ASSERT_EQ(runBinary(one.path, many).status, 0);
  RunOptions kill;
  kill.signal = SIGKILL;
  kill.signalWhenPending = 20;
  const RunResult killed = runBinary(one.path, many, kill);
  ASSERT_EQ(killed.signal, SIGKILL);
  const std::size_t left = pendingFilesIn(one.path);
  ASSERT_GE(left, 20u);
  // Changed a moment ago, they may be another machine's run's still.
  const RunResult soon = runBinary(one.path, many);
  EXPECT_EQ(soon.out.find("stopped run"), std::string::npos) << soon.out.substr(0, 600);
  EXPECT_EQ(pendingFilesIn(one.path), left);
  ageStoppedRunsFiles(one.path);
  const RunResult again = runBinary(one.path, many);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find(readLines("NODE1.CFG") + "Note: Removed " + std::to_string(left) +
                           " files a stopped run left in the current folder.\nWrote NODE2.CFG\n"),
            std::string::npos)
      << again.out.substr(0, 600);
  EXPECT_EQ(pendingFilesIn(one.path), 0u);
  const RunResult said = runBinary(one.path, many);
  EXPECT_EQ(said.out.find("stopped run"), std::string::npos) << "nothing is left to remove";

  // In a folder a node, beside what is not a stopped run's to remove: a
  // file a running cfgfan holds, others' names, another user's, a link.
  ScratchDir dir;
  for (const char* folder : {"node1", "node2", "node3"}) fs::create_directory(dir / folder);
  writeFile(dir / "node1/DOOR.CFG", nodeText("1"));
  const std::vector<std::string> stopped = {"DOOR.CFG.cfgfan-4242", "DOOR.CFG.cfgfan-4242-7", ".cfgfan-4242-3"};
  for (const std::string& name : stopped) writeFile(dir / "node2" / name, "half");
  writeFile(dir / "node3/DOOR.CFG.cfgfan-77", "being written");
  std::vector<std::string> kept = {"DOOR.CFG.cfgfan-77", "DOOR.CFG.cfgfan-x", "NOTES.TXT.cfgfan-1", ".cfgfan-9",
                                   "DOOR.CFG.cfgfan-5"};
  writeFile(dir / "node3/DOOR.CFG.cfgfan-x", "a user's");
  writeFile(dir / "node3/NOTES.TXT.cfgfan-1", "a user's");
  writeFile(dir / "node3/.cfgfan-9", "a user's");
  fs::create_symlink("../node1/DOOR.CFG", dir / "node3/DOOR.CFG.cfgfan-5");
  const Nobody who = nobody();
  if (who.user >= 0) {
    writeFile(dir / "node3/DOOR.CFG.cfgfan-6", "nobody's");
    ASSERT_EQ(chown((dir / "node3/DOOR.CFG.cfgfan-6").c_str(), static_cast<uid_t>(who.user),
                    static_cast<gid_t>(who.group)), 0);
    kept.push_back("DOOR.CFG.cfgfan-6");
  }
  ageStoppedRunsFiles(dir.path);
  // One another machine's run is making: changed a moment ago.
  writeFile(dir / "node3/DOOR.CFG.cfgfan-78", "being written elsewhere");
  fs::last_write_time(dir / "node3/DOOR.CFG.cfgfan-78", fs::file_time_type::clock::now());
  kept.push_back("DOOR.CFG.cfgfan-78");
  const Locked held(dir / "node3/DOOR.CFG.cfgfan-77");
  ASSERT_GE(held.fd, 0);
  const std::vector<std::string> args = {"node1/DOOR.CFG", kTmpl, "3"};
  const auto run = [&dir](std::vector<std::string> words) { return runBinary(dir.path, words); };
  std::vector<std::string> word = args;
  word.insert(word.begin(), "-c");
  // A check writes nothing, and so looks for none.
  const RunResult check = run(word);
  EXPECT_EQ(check.out.find("stopped run"), std::string::npos) << check.out;
  word[0] = "-n";
  const RunResult dry = run(word);
  EXPECT_NE(dry.out.find("Note: Would remove 3 files a stopped run left in node2.\nWould write node2/DOOR.CFG\n"),
            std::string::npos)
      << dry.out;
  for (const std::string& name : stopped) EXPECT_TRUE(fs::exists(dir / "node2" / name)) << name;
  const RunResult real = run(args);
  EXPECT_NE(real.out.find("Note: Removed 3 files a stopped run left in node2.\nWrote node2/DOOR.CFG\n"),
            std::string::npos)
      << real.out;
  EXPECT_EQ(real.out.find("left in node3"), std::string::npos) << real.out;
  EXPECT_EQ(real.status, 0) << real.err;
  EXPECT_EQ(filesIn(dir / "node2"), std::vector<std::string>{"DOOR.CFG"});
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "node3" / name))) << name;
  EXPECT_EQ(readFile(dir / "node3/DOOR.CFG.cfgfan-77"), "being written");

  // One that cannot be removed is named; the node files are written all the
  // same.
  const std::vector<std::string> env = faultEnvironment("CFGFAN_FAULT=unlinkat:1:" + std::to_string(EIO));
  if (env.empty()) return;
  writeFile(dir / "node2/DOOR.CFG.cfgfan-4243", "half");
  ageStoppedRunsFiles(dir / "node2");
  RunOptions failing;
  failing.environment = env;
  const RunResult stuck = runBinary(dir.path, args, failing);
  EXPECT_EQ(stuck.err, "Warning: Unable to remove node2/DOOR.CFG.cfgfan-4243!\nReason: " + errorText(EIO) + "\n");
  EXPECT_EQ(stuck.status, 0);
  EXPECT_TRUE(fs::exists(dir / "node2/DOOR.CFG.cfgfan-4243"));
}

TEST(Shares, AConfigurationFileBeingWrittenIsTakenOnlyOnceItStandsStill) {
  // A program on another machine saves the file in two writes with a pause
  // between them; the run starts in that pause.
  ScratchDir dir;
  const std::string whole = nodeText("1") + "\r\n" + std::string(4000, ';');
  const std::string half = whole.substr(0, whole.size() / 2);
  {
    std::ofstream out(dir / "NODE1.CFG", std::ios::binary);
    out << half;
  }
  std::thread writer([&dir, &whole, &half] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ofstream out(dir / "NODE1.CFG", std::ios::binary | std::ios::app);
    out << whole.substr(half.size());
  });
  const RunResult r = runBinary(dir.path, {"-q", "NODE1.CFG", kTmpl, "2"});
  writer.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir / "NODE2.CFG"), nodeText("2") + "\r\n" + std::string(4000, ';'));
}

// The path of a program, or empty where it is not installed.
std::string programPath(const std::string& name) {
  for (const char* folder : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/", "/usr/local/bin/"})
    if (access((folder + name).c_str(), X_OK) == 0) return folder + name;
  return "";
}

// Why FUSE file systems cannot be mounted here, or empty where they can.
std::string whyNoFuse(const std::vector<std::string>& programs) {
  if (geteuid() != 0) return "mounting needs root";
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "there is no /dev/fuse";
  for (const std::string& program : programs)
    if (programPath(program).empty()) return program + " is not installed";
  return "";
}

// Unmounts a FUSE mount when the test ends.
struct Mounted {
  fs::path at;
  ~Mounted() {
    if (!at.empty()) umount2(at.c_str(), MNT_DETACH);
  }
};

TEST(Shares, OnAFatDiskEveryNodeFileIsReplacedAgain) {
  // FAT holds no owners or modes: every file shows the same, which the new
  // file has already.
  const std::string why = whyNoFuse({"mkfs.fat", "fusefat"});
  if (!why.empty()) GTEST_SKIP() << "no FAT image through fusefat: " << why;
  ScratchDir dir;
  const fs::path image = dir / "fat.img", disk = dir / "disk";
  fs::create_directory(disk);
  ASSERT_TRUE(runCommand("truncate -s 33M " + image.string() + " && " + programPath("mkfs.fat") + " -F 32 " +
                         image.string()));
  Mounted mounted;
  ASSERT_TRUE(runCommand(programPath("fusefat") + " -o rw+ " + image.string() + " " + disk.string()));
  mounted.at = disk;
  for (int node = 1; node <= 4; ++node) fs::create_directory(disk / ("node" + std::to_string(node)));
  writeFile(disk / "node1/DOOR.CFG", nodeText("1"));
  const std::vector<std::string> args = {"-p", "node1/DOOR.CFG", kTmpl, "4"};
  for (int run = 1; run <= 3; ++run) {
    const RunResult r = runBinary(disk, args);
    EXPECT_EQ(r.status, 0) << "run " << run << "\n" << r.err;
    for (int node = 2; node <= 4; ++node)
      EXPECT_EQ(readFile(disk / ("node" + std::to_string(node)) / "DOOR.CFG"), nodeText(node)) << run;
  }
  writeFile(disk / "node3/DOOR.CFG", "drifted");
  std::vector<std::string> check = args;
  check.insert(check.begin(), "-c");
  EXPECT_EQ(runBinary(disk, check).status, 6);
  check[0] = "-u";
  const RunResult update = runBinary(disk, check);
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_NE(update.out.find("Wrote node3/DOOR.CFG"), std::string::npos) << update.out;
  check[0] = "-c";
  EXPECT_EQ(runBinary(disk, check).status, 0);
  EXPECT_EQ(pendingFilesIn(disk), 0u);
}

// An sshd on a port of the loopback, serving the machine's own files over
// SFTP to the key it makes, and ended when the test ends.
struct SshServer {
  fs::path dir;
  int port = 0;
  pid_t pid = -1;
  ~SshServer() {
    if (pid > 0) kill(pid, SIGTERM);
  }
};

// Starts the server in `dir`. Returns why it could not, or empty.
std::string startSshServer(SshServer& server, const fs::path& dir) {
  server.dir = dir;
  const std::string keygen = programPath("ssh-keygen");
  if (!runCommand(keygen + " -q -t ed25519 -N '' -f " + (dir / "host").string()) ||
      !runCommand(keygen + " -q -t ed25519 -N '' -f " + (dir / "user").string()))
    return "ssh-keygen failed";
  fs::copy_file(dir / "user.pub", dir / "authorized");
  // Read as the user who logs in, which may be another than root.
  fs::permissions(dir / "authorized", fs::perms(0644));
  fs::permissions(dir, fs::perms(0755));
  fs::create_directories("/run/sshd");  // where it drops its privileges
  for (int attempt = 0; attempt < 20; ++attempt) {
    server.port = 20000 + (static_cast<int>(getpid()) * 7 + attempt * 131) % 30000;
    std::ofstream config(dir / "sshd_config");
    config << "Port " << server.port << "\nListenAddress 127.0.0.1\nHostKey " << (dir / "host").string()
           << "\nAuthorizedKeysFile " << (dir / "authorized").string() << "\nPidFile " << (dir / "pid").string()
           << "\nStrictModes no\nPermitRootLogin prohibit-password\nPasswordAuthentication no\nUsePAM no\n"
              // A server that takes its own umask from the files it makes.
              "Subsystem sftp internal-sftp -u 022\n";
    config.close();
    fs::remove(dir / "pid");
    if (!runCommand(programPath("sshd") + " -f " + (dir / "sshd_config").string())) continue;
    for (int wait = 0; wait < 100 && !fs::exists(dir / "pid"); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream pid(dir / "pid");
    if (pid >> server.pid) return "";
  }
  return "sshd would not start";
}

// Mounts `exported` at `at` over sshfs. Returns whether it could.
bool mountSshfs(const SshServer& server, const fs::path& exported, const fs::path& at,
                const std::string& more = "", const std::string& login = "root") {
  return runCommand(programPath("sshfs") + " -p " + std::to_string(server.port) + " -o IdentityFile=" +
                    (server.dir / "user").string() +
                    ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes" + more +
                    " " + login + "@127.0.0.1:" + exported.string() + " " + at.string());
}

TEST(Shares, OverSshfsEveryPromiseIsKept) {
  const std::string why = whyNoFuse({"sshd", "sshfs", "ssh-keygen"});
  if (!why.empty()) GTEST_SKIP() << "no share over sshfs: " << why;
  const Nobody who = nobody();
  ScratchDir dir;
  SshServer server;
  const std::string failed = startSshServer(server, dir.path);
  if (!failed.empty()) GTEST_SKIP() << failed;
  const fs::path exported = dir / "export", board = dir / "board", other = dir / "other";
  for (const fs::path& folder : {exported, board, other}) fs::create_directory(folder);
  Mounted one, two;
  ASSERT_TRUE(mountSshfs(server, exported, board));
  one.at = board;
  // The second machine, a door's, caches nothing.
  ASSERT_TRUE(mountSshfs(server, exported, other, ",dir_cache=no,cache=no,attr_timeout=0,entry_timeout=0"));
  two.at = other;

  constexpr int kNodes = 8;
  for (int node = 1; node <= kNodes; ++node) fs::create_directory(exported / ("node" + std::to_string(node)));
  writeFile(exported / "node1/DOOR.CFG", nodeText("1"));
  // A node file of the door's user, readable by its group only.
  writeFile(exported / "node2/DOOR.CFG", "old");
  fs::permissions(exported / "node2/DOOR.CFG", fs::perms(0640));
  if (who.user >= 0) {
    ASSERT_EQ(chown((exported / "node2/DOOR.CFG").c_str(), static_cast<uid_t>(who.user),
                    static_cast<gid_t>(who.group)), 0);
  }
  // The runner's own, writable by the group, which the server's umask
  // would take from a file made with it.
  writeFile(exported / "node4/DOOR.CFG", "old");
  fs::permissions(exported / "node4/DOOR.CFG", fs::perms(0664));
  const std::vector<std::string> args = {"-p", "node1/DOOR.CFG", kTmpl, std::to_string(kNodes)};
  RunOptions groupWrites;
  groupWrites.umask = 002;

  // A door on the other machine reads its file all the while, as each run
  // replaces it with one of two texts.
  const auto text = [](int version, int node) {
    return nodeText(node) + "\r\nVersion=" + std::to_string(version);
  };
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0};
  std::string sample;
  std::thread door([&] {
    while (!done) {
      std::ifstream in(other / "node3/DOOR.CFG", std::ios::binary);
      if (!in) continue;
      const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ++reads;
      if (got != text(0, 3) && got != text(1, 3) && got != "old three" && torn++ == 0) sample = got;
    }
  });
  writeFile(exported / "node3/DOOR.CFG", "old three");
  for (int run = 0; run < 10; ++run) {
    // Saved on the board's machine, whose mount caches what it reads.
    writeFile(board / "node1/DOOR.CFG", text(run % 2, 1));
    std::vector<std::string> words = args;
    if (run % 2 == 1) words.insert(words.begin(), "--no-sync");
    const RunResult r = runBinary(board, words, groupWrites);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  done = true;
  door.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads, such as \"" << sample << "\"";
  writeFile(board / "node1/DOOR.CFG", nodeText("1"));

  const RunResult last = runBinary(board, args, groupWrites);
  EXPECT_EQ(last.status, 0) << last.err;
  for (int node = 2; node <= kNodes; ++node)
    EXPECT_EQ(readFile(exported / ("node" + std::to_string(node)) / "DOOR.CFG"), nodeText(node)) << node;
  const struct stat kept = statOf(exported / "node2/DOOR.CFG");
  EXPECT_EQ(kept.st_mode & 07777, 0640u);
  EXPECT_EQ(statOf(exported / "node4/DOOR.CFG").st_mode & 07777, 0664u);
  if (who.user >= 0) {
    EXPECT_EQ(kept.st_uid, static_cast<uid_t>(who.user));
  }
  EXPECT_EQ(pendingFilesIn(exported), 0u);

  std::vector<std::string> check = args;
  check.insert(check.begin(), "-c");
  EXPECT_EQ(runBinary(board, check).status, 0);
  writeFile(board / "node5/DOOR.CFG", "drifted");
  EXPECT_EQ(runBinary(board, check).status, 6);
  check[0] = "-u";
  const RunResult update = runBinary(board, check);
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_NE(update.out.find("Wrote node5/DOOR.CFG"), std::string::npos) << update.out;
  EXPECT_EQ(readFile(exported / "node5/DOOR.CFG"), nodeText(5));
  EXPECT_EQ(pendingFilesIn(exported), 0u);
}

// A share over sshfs of the test's own: an sshd on the loopback and the
// folder it exports; each test mounts it where it needs it.
class OverSshfs : public testing::Test {
 protected:
  void SetUp() override {
    const std::string why = whyNoFuse({"sshd", "sshfs", "ssh-keygen"});
    if (!why.empty()) GTEST_SKIP() << "no share over sshfs: " << why;
    const std::string failed = startSshServer(server, dir.path);
    if (!failed.empty()) GTEST_SKIP() << failed;
    fs::create_directory(exported);
  }
  // Mounts the exported folder at `at`, made for it, logged in as `login`.
  void mount(Mounted& mounted, const fs::path& at, const std::string& more = "",
             const std::string& login = "root") {
    fs::create_directory(at);
    ASSERT_TRUE(mountSshfs(server, exported, at, more, login)) << at;
    mounted.at = at;
  }
  ScratchDir dir;
  SshServer server;
  const fs::path exported = dir / "export";
};

TEST_F(OverSshfs, AShareThatMakesAFileAnothersIsARefusalNeverAWrite) {
  // A mount logs in as one user, and every file made through it is that
  // user's, whoever runs cfgfan on it.
  const Nobody who = nobody();
  if (who.user < 0) GTEST_SKIP() << "the board's user is nobody, which needs root";
  const fs::path board = dir / "board";
  const auto nobodys = [&who](const fs::path& path) {
    ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(who.user), static_cast<gid_t>(who.group)), 0) << path;
  };
  nobodys(exported);
  writeFile(exported / "DOOR1.CFG", nodeText("1"));
  for (const char* name : {"DOOR1.CFG", "DOOR2.CFG", "DOOR3.CFG"}) {
    if (name[4] != '1') writeFile(exported / name, "old");
    nobodys(exported / name);
    fs::permissions(exported / name, fs::perms(0640));
  }
  // Node 4's file is root's on the server.
  writeFile(exported / "DOOR4.CFG", "root's");
  fs::permissions(exported / "DOOR4.CFG", fs::perms(0640));
  const std::vector<std::string> args = {"DOOR1.CFG", kTmpl, "4"};

  // Root runs cfgfan over a mount that logs in as the board's user.
  {
    Mounted mounted;
    mount(mounted, board, "", "nobody");
    const RunResult r = runBinary(board, args);
    // Refused in cfgfan's words, or in the server's with the step.
    const std::string refused = "Warning: Unable to open DOOR4.CFG for writing!\nReason: ";
    EXPECT_TRUE(r.err == refused + kOtherUsersFile + "\n" + notWritten(1, 3) ||
                r.err == refused + errorText(EACCES) + " (" + kStepGiveOwner + ")\n" + notWritten(1, 3))
        << r.err;
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out.find("Wrote DOOR4.CFG"), std::string::npos) << r.out;
    EXPECT_EQ(statOf(exported / "DOOR4.CFG").st_uid, 0u);
    EXPECT_EQ(readFile(exported / "DOOR4.CFG"), "root's");
    EXPECT_EQ(readFile(exported / "DOOR2.CFG"), nodeText("2"));
  }
  // The board's user runs cfgfan over a mount that logs in as root: its
  // files stay its own, or are refused, never root's with a Wrote.
  {
    if (const std::string cannot = whyCannotRunAs(who.user, who.group); !cannot.empty()) GTEST_SKIP() << cannot;
    Mounted mounted;
    mount(mounted, board, ",allow_other");
    writeFile(exported / "DOOR3.CFG", "old");
    RunOptions options;
    options.user = who.user;
    options.group = who.group;
    const RunResult r = runBinary(board, {"DOOR1.CFG", kTmpl, "3"}, options);
    const struct stat st = statOf(exported / "DOOR3.CFG");
    if (r.out.find("Wrote DOOR3.CFG") != std::string::npos) {
      EXPECT_EQ(st.st_uid, static_cast<uid_t>(who.user)) << r.out << r.err;
      EXPECT_EQ(readFile(exported / "DOOR3.CFG"), nodeText("3"));
    } else {
      EXPECT_EQ(r.status, 4) << r.out << r.err;
      EXPECT_EQ(readFile(exported / "DOOR3.CFG"), "old");
    }
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
  EXPECT_EQ(pendingFilesIn(exported), 0u);
}

TEST(Shares, AStoppedRootRunsFilesGivenToTheNodeFilesOwnerAreRemovedAndALookNeverWrites) {
  // The usual board: node files the board's user's, root's run from cron
  // killed outright after giving its new files their owner.
  const Nobody who = nobody();
  if (who.user < 0) GTEST_SKIP() << "the node files are nobody's, which needs root";
  if (straceProgram().empty()) GTEST_SKIP() << "strace is not installed";
  ScratchDir dir;
  const auto nobodys = [&who](const fs::path& path) {
    ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(who.user), static_cast<gid_t>(who.group)), 0) << path;
  };
  nobodys(dir.path);
  writeFile(dir / "DOOR1.CFG", nodeText("1"));
  for (const char* name : {"DOOR2.CFG", "DOOR2.CFG.cfgfan-4242", "DOOR3.CFG", "DOOR3.CFG.cfgfan-4242-1"}) {
    writeFile(dir / name, "old");
    nobodys(dir / name);
  }
  // Root's own, from a run killed before it gave any away.
  writeFile(dir / "DOOR2.CFG.cfgfan-4243", "half");
  // Not taken: nobody's file beside root's node file, and one beside no
  // node file at all.
  writeFile(dir / "DOOR4.CFG", "root's");
  for (const char* name : {"DOOR4.CFG.cfgfan-4242", "DOOR5.CFG.cfgfan-4242"}) {
    writeFile(dir / name, "nobody's");
    nobodys(dir / name);
  }
  ageStoppedRunsFiles(dir.path);
  const std::vector<std::string> args = {"DOOR1.CFG", kTmpl, "3"};
  // The dry run says it would remove them, and opens none for writing; a
  // check, which writes nothing, never lists the folder for them.
  std::vector<std::string> words = args;
  words.insert(words.begin(), "-n");
  RunResult dry;
  for (const std::string& line : traceRun(dir.path, words, "openat", &dry)) {
    if (line.find(".cfgfan-") != std::string::npos) {
      EXPECT_EQ(line.find("O_WRONLY"), std::string::npos) << line;
    }
  }
  EXPECT_NE(dry.out.find("Would remove 3 files a stopped run left in the current folder"), std::string::npos)
      << dry.out;
  words[0] = "-c";
  RunResult check;
  EXPECT_EQ(traceRun(dir.path, words, "getdents64", &check), std::vector<std::string>{});
  EXPECT_EQ(check.out.find("stopped run"), std::string::npos) << check.out;
  const RunResult r = runBinary(dir.path, args);
  EXPECT_NE(r.out.find("Note: Removed 3 files a stopped run left in the current folder."), std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir / "DOOR2.CFG.cfgfan-4242"));
  EXPECT_FALSE(fs::exists(dir / "DOOR3.CFG.cfgfan-4242-1"));
  EXPECT_TRUE(fs::exists(dir / "DOOR4.CFG.cfgfan-4242"));
  EXPECT_TRUE(fs::exists(dir / "DOOR5.CFG.cfgfan-4242"));
  // Nor does an update whose every node is in step.
  words[0] = "-u";
  RunResult update;
  EXPECT_EQ(traceRun(dir.path, words, "getdents64", &update), std::vector<std::string>{});
  EXPECT_NE(update.out.find("Same DOOR3.CFG"), std::string::npos) << update.out;
}

// The warnings of a quiet run but those a run beside it may rightly cause:
// a node file it replaced between this run's look at it and its opening
// (and the line that names the run before its first warning, and the
// warning that names from 10000 on are too long for DOS).
std::string unlikeRaces(const std::string& err) {
  static const std::regex race("Warning: Unable to open NODE[0-9]+\\.CFG for writing!\nReason: " +
                               std::string(kFileChanged) +
                               "\n|Warning: [0-9]+ of [0-9]+ node files were not written\\.\n|^For NODE1\\.CFG .*:\n|"
                               "Warning: .* longer than a DOS name may be \\(8\\.3\\)!\nReason: .*\n");
  return std::regex_replace(err, race, "");
}

TEST(Shares, TwoRunsInOneFolderNeverRemoveEachOthersNewFiles) {
  // A long run, and short runs of the same node names beside it: neither
  // takes the other's new files for a stopped run's.
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", nodeText("1"));
  std::atomic<bool> done{false};
  std::string shortErr[4];
  std::vector<std::thread> beside;
  for (std::string& err : shortErr) {
    beside.emplace_back([&] {
      while (!done) err += unlikeRaces(runBinary(dir.path, {"--no-sync", "-q", "NODE1.CFG", kTmpl, "40"}).err);
    });
  }
  const RunResult r = runBinary(dir.path, {"--no-sync", "-q", "NODE1.CFG", kTmpl, "20000"});
  done = true;
  for (std::thread& thread : beside) thread.join();
  EXPECT_EQ(unlikeRaces(r.err), "") << r.err.substr(0, 600);
  for (const std::string& err : shortErr) EXPECT_EQ(err.substr(0, 600), "");
  for (int node = 2; node <= 20000; ++node)
    ASSERT_EQ(readFile(dir / ("NODE" + std::to_string(node) + ".CFG")), nodeText(node)) << node;
  EXPECT_EQ(pendingFilesIn(dir.path), 0u);
}

TEST(Shares, AFolderThatManyNodeFoldersLeadToIsListedOnce) {
  // node2 ... node51 are links to one folder of the board's user holding
  // many names shaped like a stopped run's, of a process number no run has
  // (another one's could be this run's own and take its new files' names).
  // Every node's file is that one folder's DOOR.CFG: fifty new files
  // pending there at once take fifty of the hundred names a node may try.
  ScratchDir dir;
  fs::create_directories(dir / "node1");
  fs::create_directories(dir / "shared");
  writeFile(dir / "node1/DOOR.CFG", nodeText("1"));
  for (int i = 0; i < 5000; ++i) std::ofstream(dir / ("shared/DOOR.CFG.cfgfan-0-" + std::to_string(i)));
  for (int node = 2; node <= 51; ++node) fs::create_directory_symlink("shared", dir / ("node" + std::to_string(node)));
  RunResult r;
  const std::vector<std::string> trace = traceRun(dir.path, {"-p", "-q", "--no-sync", "node1/DOOR.CFG", kTmpl, "51"},
                                                  "getdents64", &r);
  EXPECT_EQ(r.status, 0) << r.err;
  std::size_t listings = 0;
  for (const std::string& line : trace)
    if (line.find("shared") != std::string::npos && line.find(" = 0") != std::string::npos) ++listings;
  EXPECT_EQ(listings, 1u) << "the shared folder listed to its end this often";
}

TEST_F(OverSshfs, AConfigurationFileSavedWithAPauseIsTakenWhole) {
  // The share shows whole seconds: a save that pauses between its writes
  // must not look as if it stood still since the second began.
  const fs::path board = dir / "board";
  Mounted mounted;
  mount(mounted, board);
  const std::string whole = nodeText("1") + "\r\n" + std::string(400, ';');
  const std::string half = whole.substr(0, whole.size() / 2);
  for (int round = 0; round < 3; ++round) {
    fs::remove(exported / "NODE2.CFG");
    {
      std::ofstream out(board / "NODE1.CFG", std::ios::binary | std::ios::trunc);
      out << half;
    }
    std::thread saver([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      std::ofstream out(board / "NODE1.CFG", std::ios::binary | std::ios::app);
      out << whole.substr(half.size());
    });
    const RunResult r = runBinary(board, {"-q", "NODE1.CFG", kTmpl, "2"});
    saver.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(exported / "NODE2.CFG"), nodeText("2") + "\r\n" + std::string(400, ';')) << "round " << round;
  }
}

TEST_F(OverSshfs, TwoRunsFromTwoMountsNeverTakeEachOthersNewFiles) {
  // Two machines of a board run cfgfan on the same node files at once: a
  // FUSE client's lock holds within its own mount, so only the files' age
  // keeps one run from taking the other's new files for a stopped run's.
  const fs::path one = dir / "one", two = dir / "two";
  Mounted first, second;
  mount(first, one);
  mount(second, two);
  writeFile(exported / "NODE1.CFG", nodeText("1"));
  std::atomic<bool> done{false};
  std::atomic<int> shortRuns{0};
  std::string shortOut;
  std::thread beside([&] {
    while (!done) {
      const RunResult r = runBinary(two, {"--no-sync", "NODE1.CFG", kTmpl, "40"});
      ++shortRuns;
      if ((r.status != 0 || r.out.find("stopped run") != std::string::npos) && shortOut.empty())
        shortOut = r.out + r.err;
    }
  });
  const RunResult r = runBinary(one, {"--no-sync", "NODE1.CFG", kTmpl, "400"});
  done = true;
  beside.join();
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 600);
  EXPECT_EQ(r.out.find("stopped run"), std::string::npos);
  EXPECT_GT(shortRuns.load(), 0);
  EXPECT_EQ(shortOut, "");
  for (int node = 2; node <= 400; ++node)
    ASSERT_EQ(readFile(exported / ("NODE" + std::to_string(node) + ".CFG")), nodeText(node)) << node;
  EXPECT_EQ(pendingFilesIn(exported), 0u);
}

}  // namespace
