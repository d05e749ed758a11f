// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Whether the nodes are in step: a check (-c) tells each node file that
// differs from what a run would write, and changes nothing; an update (-u)
// writes those and leaves every other alone, its inode and times included.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "expected_output.h"
#include "run_binary.h"
#include "snapshot.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

std::string door(const std::string& node) { return nodeText(node) + "\r\nTimeLimit=60"; }

// A scene: node 1's file and the node files as they stand, the arguments,
// and what a check and an update print after "-----" and their statuses.
struct Scene {
  // Also the key into kWarnings and the source of the test's name. A scene whose text has no entry
  // there is expected to give no warnings, so rewording it here means rewording it there.
  std::string what;
  // The configuration file, template and node count must stay the last three: head() and the test
  // find them by counting back from the end.
  std::vector<std::string> args;  // options and the three arguments
  std::function<void(const fs::path&)> lay;
  std::string check;
  // In these scenes 0 means every node file is in step and 6 that some are not. 4 means some could
  // not be checked, and it wins over 6 when both hold.
  int checkStatus;
  // Used three ways: as the update's expected output, reworded as the dry run's, and as the list
  // of files whose "Same " lines promise they stay untouched.
  std::string update;
  int updateStatus;
};

void layDoor(const fs::path& d) { writeFile(d / "NODE1.CFG", door("1")); }

// Files a DOS editor wrote, each ending in CR LF and a Ctrl-Z: node 2 what
// -k would write, node 3 with Unix breaks, node 4 another time limit.
void layDosEdited(const fs::path& d) {
  writeFile(d / "NODE1.CFG", door("1") + "\r\n\x1a");
  writeFile(d / "NODE2.CFG", door("2") + "\r\n\x1a");
  writeFile(d / "NODE3.CFG", "[Door]\nD:\\BBS\\NODE3\nTimeLimit=60\n");
  writeFile(d / "NODE4.CFG", "[Door]\r\nD:\\BBS\\NODE4\r\nTimeLimit=90\r\n\x1a");
}

// A door file of many lines, larger than the pieces a node file is read in.
std::string largeDoor(const std::string& node, long changedLine = 0) {
  std::string text = "Path=D:\\BBS\\NODE" + node + "\r\n";
  for (long line = 2; line <= 200000; ++line)
    text += line == changedLine ? "Setting=changed\r\n" : "Setting=value\r\n";
  return text;
}

const std::string kOwnNote = "Note: The number after the template on line 1 is 1, but this is node 3's file.\n";
const std::string kCounted = "Note: Line 2 counts up from 7001: node 3 gets 7003.\n";

// Each row gives the layout, the check's output and status, then the update's. Warnings go to
// standard error and are kept apart in kWarnings, so a node that can only be warned of has no line
// in the outputs here.
std::vector<Scene> scenes() {
  // Node 1's file is the configuration itself, so a count of 4 leaves three node files, 2 to 4,
  // which is why the totals say "of 3".
  const std::vector<std::string> four = {"NODE1.CFG", kTmpl, "4"};
  const std::string same234 = "Same NODE2.CFG\nSame NODE3.CFG\nSame NODE4.CFG\n";
  const std::string wrote234 = "Wrote NODE2.CFG\nWrote NODE3.CFG\nWrote NODE4.CFG\n" + kDone;
  // Node 1's door file, then these node files.
  const auto nodes = [](std::vector<std::pair<std::string, std::string>> files) {
    // The list is captured by value because the returned function is kept in the scene and called
    // long after nodes() has returned.
    return [files](const fs::path& d) {
      layDoor(d);
      for (const auto& [name, bytes] : files) writeFile(d / name, bytes);
    };
  };
  const auto inStep = [](const fs::path& d) {
    layDoor(d);
    for (const char* n : {"2", "3", "4"}) writeFile(d / ("NODE" + std::string(n) + ".CFG"), door(n));
  };
  return {
      {"every node in step", four, inStep, same234 + "\nCheck: every node file is in step.\n", 0,
       same234 + kDone, 0},
      {"a node differing at its first line, its last, and only in its line breaks", four,
       nodes({{"NODE2.CFG", "[door]\r\nD:\\BBS\\NODE2\r\nTimeLimit=60"},
              {"NODE3.CFG", "[Door]\r\nD:\\BBS\\NODE3\r\nTimeLimit=30"},
              {"NODE4.CFG", "[Door]\nD:\\BBS\\NODE4\nTimeLimit=60"}}),
       "Differs NODE2.CFG at line 1\nDiffers NODE3.CFG at line 3\n"
       "Differs NODE4.CFG at line 1: only its line breaks\n"
       "\nCheck: 3 of 3 node files are not in step.\n",
       6, wrote234, 0},
      {"a node file a line longer, one a line shorter, and one empty", four,
       nodes({{"NODE2.CFG", door("2") + "\r\n"}, {"NODE3.CFG", "[Door]\r\nD:\\BBS\\NODE3\r\n"}, {"NODE4.CFG", ""}}),
       "Differs NODE2.CFG at line 3: only its line breaks\nDiffers NODE3.CFG at line 3\n"
       "Differs NODE4.CFG at line 1\n\nCheck: 3 of 3 node files are not in step.\n",
       6, wrote234, 0},
      {"node files a DOS editor wrote, ending in CR LF as node 1's does", four,
       layDosEdited,
       "Differs NODE2.CFG at line 3: only its line breaks; -k keeps node 1's\n"
       "Differs NODE3.CFG at line 1: only its line breaks\nDiffers NODE4.CFG at line 3\n"
       "\nCheck: 3 of 3 node files are not in step.\n",
       6, wrote234, 0},
      {"the same files with -k", {"-k", "NODE1.CFG", kTmpl, "4"},
       layDosEdited,
       "Same NODE2.CFG\nDiffers NODE3.CFG at line 1: only its line breaks\nDiffers NODE4.CFG at line 3\n"
       "\nCheck: 2 of 3 node files are not in step.\n",
       6, "Same NODE2.CFG\nWrote NODE3.CFG\nWrote NODE4.CFG\n" + kDone, 0},
      {"a missing node file and a missing node folder", {"node1/DOOR.CFG", kTmpl, "3"},
       [](const fs::path& d) {
         fs::create_directories(d / "node1");
         // Folder node2 is left out on purpose. The check calls both files missing, but the update
         // writes only node 3's: it makes no folder for node 2, warns and ends with 4.
         fs::create_directories(d / "node3");
         writeFile(d / "node1" / "DOOR.CFG", door("1"));
       },
       "Missing node2/DOOR.CFG\nMissing node3/DOOR.CFG\n\nCheck: 2 of 2 node files are not in step.\n", 6,
       "Wrote node3/DOOR.CFG\n" + kDone, 4},
      {"a folder and a FIFO at nodes' names", four,
       [](const fs::path& d) {
         layDoor(d);
         // Neither name can be compared with a node's bytes, so both count as "could not be
         // checked" and not as out of step. Only node 4, which has no file, is counted as missing.
         fs::create_directory(d / "NODE2.CFG");
         mkfifo((d / "NODE3.CFG").c_str(), 0644);
       },
       "Missing NODE4.CFG\n\nCheck: 1 of 3 node files are not in step; 2 could not be checked.\n", 4,
       "Wrote NODE4.CFG\n" + kDone, 4},
      {"links at nodes' names", four,
       [&](const fs::path& d) {
         layDoor(d);
         writeFile(d / "SHARED2", door("2"));
         writeFile(d / "SHARED3", "another door's");
         // The check compares what a link leads to: node 2's target holds the right bytes, node
         // 3's does not, and node 4's target does not exist, which counts as missing.
         fs::create_symlink("SHARED2", d / "NODE2.CFG");
         fs::create_symlink("SHARED3", d / "NODE3.CFG");
         fs::create_symlink("NOWHERE", d / "NODE4.CFG");
       },
       "Same NODE2.CFG\nDiffers NODE3.CFG at line 1\nMissing NODE4.CFG\n"
       "\nCheck: 2 of 3 node files are not in step.\n",
       6, "Same NODE2.CFG\nWrote NODE3.CFG\nWrote NODE4.CFG\n" + kDone, 0},
      {"read-only node files", four,
       [&](const fs::path& d) {
         inStep(d);
         writeFile(d / "NODE3.CFG", "[Door]\r\nD:\\BBS\\NODE1\r\nTimeLimit=60");
         // Both files can still be read, so the check gives no warning. Node 2 already has its
         // bytes, so the update has nothing to write there and does not mind the mode; node 3 has
         // to change and is refused.
         for (const char* name : {"NODE2.CFG", "NODE3.CFG"}) fs::permissions(d / name, fs::perms(0444));
       },
       "Same NODE2.CFG\nDiffers NODE3.CFG at line 2\nSame NODE4.CFG\n\nCheck: 1 of 3 node files are not in step.\n", 6,
       "Same NODE2.CFG\nSame NODE4.CFG\n" + kDone, 4},
      {"the configuration file under a node's name", four,
       [&](const fs::path& d) {
         inStep(d);
         fs::remove(d / "NODE3.CFG");
         // A second name for the configuration file must not be written, as that would change the
         // source. Both the check and the update warn of it instead of giving it a line.
         fs::create_hard_link(d / "NODE1.CFG", d / "NODE3.CFG");
       },
       "Same NODE2.CFG\nSame NODE4.CFG\n\nCheck: 1 of 3 node files could not be checked.\n", 4,
       "Same NODE2.CFG\nSame NODE4.CFG\n" + kDone, 4},
      {"the configuration file under a node's name, holding that node's bytes", {"NODE3.CFG", kTmpl, "3"},
       [](const fs::path& d) {
         // Node 3's file is the configuration here, so the node files are 1 and 2. Node 1's name
         // is a hard link to it and holds just what node 1 would get, yet it is still not called
         // the same.
         writeFile(d / "NODE3.CFG", "D:\\BBS\\NODE1");  // the number node 1 would get
         fs::create_hard_link(d / "NODE3.CFG", d / "NODE1.CFG");
       },
       kOwnNote + "Missing NODE2.CFG\n\nCheck: 1 of 2 node files are not in step; 1 could not be checked.\n", 4,
       kOwnNote + "Wrote NODE2.CFG\n" + kDone, 4},
      {"node files named like the -o name", {"-o", "GAME1.CFG", "GAME.CFG", kTmpl, "3"},
       [&](const fs::path& d) {
         writeFile(d / "GAME.CFG", door("1"));
         writeFile(d / "GAME1.CFG", door("1"));
         writeFile(d / "GAME2.CFG", door("3"));
       },
       "Same GAME1.CFG\nDiffers GAME2.CFG at line 2\nMissing GAME3.CFG\n"
       "\nCheck: 2 of 3 node files are not in step.\n",
       6, "Same GAME1.CFG\nWrote GAME2.CFG\nWrote GAME3.CFG\n" + kDone, 0},
      {"a list and numbers counted up", {"-l", "-b", "-t", "Port ", "NODE1.CFG", "C:\\A,C:\\B,C:\\C", "3"},
       [](const fs::path& d) {
         writeFile(d / "NODE1.CFG", "Dir=C:\\A\r\nPort 7001");
         writeFile(d / "NODE2.CFG", "Dir=C:\\B\r\nPort 7002");
         writeFile(d / "NODE3.CFG", "Dir=C:\\C\r\nPort 7002");
       },
       kCounted + "Same NODE2.CFG\nDiffers NODE3.CFG at line 2\n\nCheck: 1 of 2 node files are not in step.\n",
       6, kCounted + "Same NODE2.CFG\nWrote NODE3.CFG\n" + kDone, 0},
      {"large node files differing past the first piece read", {"-k", "NODE1.CFG", kTmpl, "4"},
       [](const fs::path& d) {
         writeFile(d / "NODE1.CFG", largeDoor("1"));
         writeFile(d / "NODE2.CFG", largeDoor("2"));
         writeFile(d / "NODE3.CFG", largeDoor("3", 150000));
         writeFile(d / "NODE4.CFG", largeDoor("4") + "!");
       },
       "Same NODE2.CFG\nDiffers NODE3.CFG at line 150000\nDiffers NODE4.CFG at line 200001\n"
       "\nCheck: 2 of 3 node files are not in step.\n",
       6, "Same NODE2.CFG\nWrote NODE3.CFG\nWrote NODE4.CFG\n" + kDone, 0},
  };
}

// The warnings each scene's runs give, by what the scene is.
const std::map<std::string, std::pair<std::string, std::string>> kWarnings = {
    {"a missing node file and a missing node folder",
     {"", "Warning: Unable to open node2/DOOR.CFG for writing!\nReason: The folder node2 does not exist; -m makes it\n" +
              notWritten(1, 2)}},
    {"a folder and a FIFO at nodes' names",
     {"Warning: Unable to read NODE2.CFG!\nReason: A folder has that name\n"
      "Warning: Unable to read NODE3.CFG!\nReason: Not a regular file\n",
      "Warning: Unable to open NODE2.CFG for writing!\nReason: A folder has that name\n"
      "Warning: Unable to open NODE3.CFG for writing!\nReason: Not a regular file\n" +
          notWritten(2, 3)}},
    {"read-only node files",
     {"", "Warning: Unable to open NODE3.CFG for writing!\nReason: The file is read-only\n" +
              notWritten(1, 3)}},
    {"the configuration file under a node's name",
     {"Warning: NODE3.CFG is the configuration file itself - not written!\n",
      "Warning: NODE3.CFG is the configuration file itself - not written!\n" + notWritten(1, 3)}},
    {"the configuration file under a node's name, holding that node's bytes",
     {"Warning: NODE1.CFG is the configuration file itself - not written!\n",
      "Warning: NODE1.CFG is the configuration file itself - not written!\n" + notWritten(1, 2)}},
};

// The lines a run prints before its node lines.
std::string head(const Scene& s) {
  // Rebuilds the expected opening lines from the scene's own arguments, so that a scene need only
  // state what follows them. The same head is expected of the check, the dry run and the update.
  const std::size_t n = s.args.size();
  std::vector<std::string> templates = {s.args[n - 2]};
  std::string named;
  // Stops before the last three arguments, so i + 1 is always a valid index. For "-o GAME1.CFG
  // GAME.CFG" with a template and "3", n is 5, i takes 0 and 1, and named becomes GAME1.CFG.
  for (std::size_t i = 0; i + 3 < n; ++i) {
    if (s.args[i] == "-t") templates.push_back(s.args[i + 1]);
    if (s.args[i] == "-o") named = s.args[i + 1];
  }
  return kBanner + summary(s.args[n - 3], templates, s.args[n - 1], named) + readLines(s.args[n - 3]);
}

// Options go in front, which keeps the last three arguments where head() expects them. The
// arguments are taken by value, so the scene's own list is not changed.
std::vector<std::string> with(const std::vector<std::string>& options, std::vector<std::string> args) {
  args.insert(args.begin(), options.begin(), options.end());
  return args;
}

// A node file's inode, times, mode and size, and what a link there leads to.
std::string stamp(const fs::path& path) {
  struct stat st {};
  // lstat looks at the link itself, so a link replaced by a regular file shows up as a change.
  if (lstat(path.c_str(), &st) != 0) return "none";
  std::ostringstream out;
  // A replaced file shows a new inode, and one rewritten in place or given another mode shows a
  // new change time, even where its bytes end up the same.
  out << st.st_ino << " " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << " " << st.st_ctim.tv_sec << "."
      << st.st_ctim.tv_nsec << " " << st.st_mode << " " << st.st_size;
  // canonical resolves the whole chain, so the inner call sees no further link. It throws when the
  // target does not exist, so a dangling link must not be stamped; the test stamps only names the
  // update calls the same.
  if (S_ISLNK(st.st_mode)) out << " -> " << fs::read_symlink(path).string() << " " << stamp(fs::canonical(path));
  return out.str();
}

void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.what; }

class InStep : public testing::TestWithParam<Scene> {};

TEST_P(InStep, TheCheckTellsWhatTheUpdateWritesAndNothingElse) {
  const Scene& s = GetParam();
  const std::string config = s.args[s.args.size() - 3];
  const auto warnings = kWarnings.count(s.what) ? kWarnings.at(s.what) : std::make_pair(std::string(), std::string());
  ScratchDir dir;
  s.lay(dir.path);
  const std::string before = snapshot(dir.path, config, false);

  // The check, and with -n the same: nothing changes.
  for (const std::vector<std::string>& options : {std::vector<std::string>{"-c"}, {"--check", "-n"}}) {
    const RunResult r = runBinary(dir.path, with(options, s.args));
    EXPECT_EQ(r.out, head(s) + s.check) << options[0];
    EXPECT_EQ(r.err, warnings.first) << options[0];
    EXPECT_EQ(r.status, s.checkStatus) << options[0];
    EXPECT_EQ(snapshot(dir.path, config, false), before) << options[0];
  }

  // A dry run of the update: "Would write" for each that it would write.
  const RunResult dry = runBinary(dir.path, with({"-nu"}, s.args));
  std::string expected = std::regex_replace(s.update, std::regex("Wrote "), "Would write ");
  expected = std::regex_replace(expected, std::regex("\nDone\\.\n$"), "\nDry run: nothing was written.\n");
  EXPECT_EQ(dry.out.substr(0, head(s).size()), head(s));
  EXPECT_EQ(std::regex_replace(dry.out.substr(std::min(dry.out.size(), head(s).size())),
                               std::regex("(Line [0-9]+|  node [0-9]+): [^\n]*\n"), ""),
            expected);
  EXPECT_EQ(dry.err, std::regex_replace(warnings.second, std::regex("were not written"), "would not be written"));
  EXPECT_EQ(dry.status, s.updateStatus);
  EXPECT_EQ(snapshot(dir.path, config, false), before);

  // The update: every file it calls the same is left exactly as it was.
  std::map<std::string, std::string> stamps;
  std::istringstream lines(s.update);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Same ", 0) == 0) stamps[line.substr(5)] = stamp(dir / line.substr(5));
  const RunResult u = runBinary(dir.path, with({"--update"}, s.args));
  EXPECT_EQ(u.out, head(s) + s.update);
  EXPECT_EQ(u.err, warnings.second);
  EXPECT_EQ(u.status, s.updateStatus);
  for (const auto& [name, was] : stamps) EXPECT_EQ(stamp(dir / name), was) << name;
  EXPECT_EQ(pendingFilesIn(dir.path), 0u);

  // After it, every node file it wrote or left is in step.
  const RunResult again = runBinary(dir.path, with({"-c"}, s.args));
  std::istringstream updated(u.out);
  for (std::string line; std::getline(updated, line);) {
    if (line.rfind("Wrote ", 0) == 0) line = "Same " + line.substr(6);
    if (line.rfind("Same ", 0) == 0) {
      EXPECT_NE(again.out.find(line + "\n"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(again.status == 0, u.status == 0) << again.out;
}

INSTANTIATE_TEST_SUITE_P(Scenes, InStep, testing::ValuesIn(scenes()),
                         [](const testing::TestParamInfo<Scene>& scene) { return testNameOf(scene.param.what); });

TEST(InStep, CheckAndUpdateTogetherAreRefused) {
  ScratchDir dir;
  layDoor(dir.path);
  // Separate short options, short options joined in one argument, and the long names in the other
  // order must all be refused alike.
  for (const std::vector<std::string>& options : {std::vector<std::string>{"-c", "-u"}, {"-uc"}, {"--update", "--check"}}) {
    const RunResult r = runBinary(dir.path, with(options, {"NODE1.CFG", kTmpl, "3"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, "ERROR: Options -c and -u cannot be used together.\n" + kTryHelp);
  }
  // Nodes 2 and 3 have no files, so an update that went ahead would have made them.
  EXPECT_EQ(filesIn(dir.path), std::vector<std::string>{"NODE1.CFG"});
}

// Reading a node file the runner may write but not read: the check warns of
// it; the update writes it as a real run would.
TEST(InStep, AFileTheRunnerMayWriteButNotReadIsWarnedOfAndWritten) {
  const int nobody = 65534;
  if (const std::string why = whyCannotRunAs(nobody, nobody); !why.empty()) GTEST_SKIP() << why;
  ScratchDir dir;
  layDoor(dir.path);
  writeFile(dir / "NODE2.CFG", door("2"));
  // Write permission for the owner only. It bites because the file is then given to the user the
  // binary runs as, and that user is not root, who could read it anyway.
  fs::permissions(dir / "NODE2.CFG", fs::perms(0200));
  // The runner must be able to make and rename files in the folder, or the update would fail for a
  // reason this test is not about.
  fs::permissions(dir.path, fs::perms(0777));
  for (const char* name : {"NODE1.CFG", "NODE2.CFG"}) chown((dir / name).c_str(), nobody, nobody);
  RunOptions as;
  as.user = as.group = nobody;
  const RunResult c = runBinary(dir.path, {"-c", "NODE1.CFG", kTmpl, "2"}, as);
  EXPECT_EQ(c.status, 4);
  EXPECT_EQ(c.err, "Warning: Unable to read NODE2.CFG!\nReason: " + errorText(EACCES) + "\n");
  EXPECT_NE(c.out.find("\nCheck: 1 of 1 node files could not be checked.\n"), std::string::npos) << c.out;
  // Node 2 already holds the right bytes, but the update cannot read them to find that out, so it
  // writes the file instead of calling it the same.
  const RunResult u = runBinary(dir.path, {"-u", "NODE1.CFG", kTmpl, "2"}, as);
  EXPECT_EQ(u.status, 0) << u.err;
  EXPECT_NE(u.out.find("Wrote NODE2.CFG\n"), std::string::npos) << u.out;
}

TEST(InStep, AFifoFedTheNodesBytesIsNeverInStep) {
  // Node 10's, whose bytes are not as many as node 1's file has.
  ScratchDir dir;
  // door("10") is one byte longer than door("1"), so sizes that happen to match node 1's file play
  // no part here.
  layDoor(dir.path);
  const fs::path fifo = dir / "NODE10.CFG";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // A writer that holds the FIFO open with node 10's bytes waiting in it.
  const pid_t feeder = fork();
  if (feeder == 0) {
    // On Linux, opening a FIFO for both reading and writing does not wait for another process at
    // the other end, as opening it for writing alone would.
    const int fd = open(fifo.c_str(), O_RDWR);
    const std::string bytes = door("10");
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) _exit(1);
    // Bytes waiting in a FIFO are lost once no process has it open, so the child stays until it is
    // killed.
    pause();
    _exit(0);
  }
  ASSERT_GT(feeder, 0);
  for (int i = 0; i < 100; ++i) usleep(1000);  // time to fill it
  const RunResult c = runBinary(dir.path, {"-c", "NODE1.CFG", kTmpl, "10"});
  const RunResult u = runBinary(dir.path, {"-u", "NODE1.CFG", kTmpl, "10"});
  // Ended before the results are looked at, so a failed expectation cannot leave the child behind.
  kill(feeder, SIGKILL);
  waitpid(feeder, nullptr, 0);
  EXPECT_EQ(c.out.find("Same NODE10.CFG"), std::string::npos) << c.out;
  EXPECT_EQ(c.err, "Warning: Unable to read NODE10.CFG!\nReason: Not a regular file\n");
  EXPECT_EQ(c.status, 4);
  // Nodes 2 to 10 are nine node files, and only the FIFO is refused.
  EXPECT_EQ(u.err, "Warning: Unable to open NODE10.CFG for writing!\nReason: Not a regular file\n" + notWritten(1, 9));
  EXPECT_EQ(u.status, 4);
}

// A report that cannot be written leaves the check's answer unknown: 4, not
// 0 or 6, which a script would act on.
TEST(InStep, ACheckWhoseReportIsLostEndsWithFour) {
  ScratchDir dir;
  layDoor(dir.path);
  RunOptions full;
  full.output = RunOptions::Output::kFull;
  // Nodes 2 and 3 are missing, so with its report delivered this check would end with 6.
  EXPECT_EQ(runBinary(dir.path, {"-c", "NODE1.CFG", kTmpl, "3"}, full).status, 4);
  writeFile(dir / "NODE2.CFG", door("2"));
  writeFile(dir / "NODE3.CFG", door("3"));
  EXPECT_EQ(runBinary(dir.path, {"-c", "NODE1.CFG", kTmpl, "3"}, full).status, 4);
  // The same folder with a working output ends with 0, which shows that the 4 just before came
  // from the lost report and not from the node files.
  EXPECT_EQ(runBinary(dir.path, {"-c", "NODE1.CFG", kTmpl, "3"}).status, 0);
}

}  // namespace
