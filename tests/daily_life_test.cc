// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Whole runs of the binary on a board's daily life: a door's binary node
// file, nodes kept apart on purpose, node files past the count, and what a
// dry run shows of the nodes' lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "run_binary.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

const std::string kDoor = "C:\\BBS\\NODE";

TEST(DailyLife, ABinaryFileIsRefusedAsTextAndCopiedByteForByteWithK) {
  // A door's fixed-size records: a CR, a Ctrl-Z and NUL bytes inside them,
  // which a copy as DOS text would drop or add to.
  const std::string node1("LORD\0\1\2C:\\BBS\\NODE1\0\377\376\r\032\0data", 29);
  std::string node3 = node1;
  node3[18] = '3';
  for (const char* mode : {"", "-n", "-c", "-u", "-q"}) {
    ScratchDir dir;
    writeFile(dir / "NODE1.DAT", node1);
    Names args = {"NODE1.DAT", kDoor, "3"};
    if (*mode) args.insert(args.begin(), mode);
    const RunResult refused = runBinary(dir.path, args);
    EXPECT_EQ(refused.status, 3) << mode;
    EXPECT_NE(refused.err.find("Unable to read NODE1.DAT as text - Cannot continue.\n"
                               "Reason: The file holds NUL bytes: it looks like a binary file, not text\n"
                               "Give -k to keep every byte of it"),
              std::string::npos)
        << mode << ": " << refused.err;
    EXPECT_FALSE(fs::exists(dir / "NODE2.DAT")) << mode;
    args.insert(args.begin(), "-k");
    const RunResult kept = runBinary(dir.path, args);
    EXPECT_EQ(kept.status, std::string(mode) == "-c" ? 6 : 0) << mode << ": " << kept.err;
    const bool writes = std::string(mode) == "" || std::string(mode) == "-q" || std::string(mode) == "-u";
    EXPECT_EQ(fs::exists(dir / "NODE3.DAT") ? readFile(dir / "NODE3.DAT") : "", writes ? node3 : "") << mode;
  }
}

}  // namespace

TEST(DailyLife, NodesLeftOutAreNeverReadWrittenCheckedOrFailed) {
  // Node 3 is a local console's, set up apart and kept read-only; node 5's
  // file is a FIFO another program reads. Without -e both fail the run.
  for (const char* mode : {"", "-n", "-c", "-u", "-q"}) {
    ScratchDir dir;
    writeFile(dir / "NODE1.CFG", "Door\r\nC:\\BBS\\NODE1\r\n");
    writeFile(dir / "NODE3.CFG", "Console\r\nC:\\LOCAL\r\n");
    fs::permissions(dir / "NODE3.CFG", fs::perms::owner_read);
    ASSERT_EQ(mkfifo((dir / "NODE5.CFG").c_str(), 0600), 0);
    Names args = {"-e", "3,5-5", "NODE1.CFG", kDoor, "6"};
    if (*mode) args.insert(args.begin(), mode);
    const RunResult r = runBinary(dir.path, args);
    const std::string m = mode;
    EXPECT_EQ(r.status, m == "-c" ? 6 : 0) << m << ": " << r.err;
    EXPECT_EQ(r.err, "") << m;
    EXPECT_EQ(r.out.find("NODE3"), std::string::npos) << m << ": " << r.out;
    EXPECT_EQ(r.out.find("NODE5"), std::string::npos) << m << ": " << r.out;
    EXPECT_EQ(readFile(dir / "NODE3.CFG"), "Console\r\nC:\\LOCAL\r\n") << m;
    EXPECT_TRUE(fs::is_fifo(dir / "NODE5.CFG")) << m;
    if (m != "-q") {
      EXPECT_NE(r.out.find("            Nodes left out: 3,5-5\n"), std::string::npos) << m << r.out;
    }
    if (m == "-c") {
      EXPECT_NE(r.out.find("Check: 3 of 3 node files are not in step (2 nodes left out).\n"), std::string::npos)
          << r.out;
    }
    const bool writes = m == "" || m == "-u" || m == "-q";
    EXPECT_EQ(fs::exists(dir / "NODE6.CFG"), writes) << m;
  }
  // The check's count says so where every node left in is in step, under -q
  // too, where its line is the only one.
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", "C:\\BBS\\NODE1");
  ASSERT_EQ(runBinary(dir.path, {"NODE1.CFG", kDoor, "4"}).status, 0);
  fs::remove(dir / "NODE4.CFG");
  const RunResult check = runBinary(dir.path, {"-q", "-c", "-e", "4", "NODE1.CFG", kDoor, "4"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, "");
  const RunResult full = runBinary(dir.path, {"-c", "-e", "4", "NODE1.CFG", kDoor, "4"});
  EXPECT_NE(full.out.find("Check: every node file is in step (1 node left out).\n"), std::string::npos) << full.out;
}

TEST(DailyLife, AListOfNodesToLeaveOutThatIsNoneIsRefused) {
  for (const std::string list : {"0", "7", "3-2", "a", "3,", ",3", "3-", "-3", "3--4", "99999999", " 3"}) {
    ScratchDir dir;
    writeFile(dir / "NODE1.CFG", "C:\\BBS\\NODE1");
    const RunResult r = runBinary(dir.path, {"-e" + list, "NODE1.CFG", kDoor, "6"});
    EXPECT_EQ(r.status, 1) << list;
    EXPECT_EQ(r.err, "ERROR: The nodes to leave out must be node numbers from 1 to 6, such as 3,7 or 3-5.\n"
                     "Specified: " + list + "\n") << list;
    EXPECT_FALSE(fs::exists(dir / "NODE2.CFG")) << list;
  }
}

TEST(DailyLife, NodeFilesPastTheCountAreNotedByACheckAndAnUpdate) {
  // A count once typed as 44 for 4 wrote 40 node files that a run of 4
  // never looks at; the check and the update say where they stand.
  const std::string many = "Note: NODE5.CFG and 39 more node files follow NODE4.CFG, the last node's; a larger "
                           "node count would reach them.\n";
  struct Case { std::string what; Names args; std::string note; };
  const Case cases[] = {
      {"a check", {"-c"}, many},
      {"an update", {"-u"}, many},
      {"a dry run of an update", {"-n", "-u"}, many},
      {"a quiet check, whose notes are never shown", {"-q", "-c"}, ""},
      {"a run that writes every node anyway", {}, ""},
      {"a dry run", {"-n"}, ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir / "NODE1.CFG", "C:\\BBS\\NODE1");
    ASSERT_EQ(runBinary(dir.path, {"--no-sync", "NODE1.CFG", kDoor, "44"}).status, 0);
    Names args = c.args;
    args.insert(args.end(), {"NODE1.CFG", kDoor, "4"});
    const RunResult r = runBinary(dir.path, args);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    const std::size_t at = r.out.find("Note: NODE5");
    EXPECT_EQ(at == std::string::npos ? "" : r.out.substr(at, many.size()), c.note) << c.what << ": " << r.out;
  }
  // One file past the count, in node folders (-p), and none where the next
  // node's is missing: only the names that follow on are counted.
  ScratchDir dir;
  for (const char* node : {"1", "2", "3", "4", "6"}) {
    fs::create_directories(dir / ("node" + std::string(node)));
    writeFile(dir / ("node" + std::string(node)) / ("door" + std::string(node) + ".cfg"), "C:\\BBS\\NODE1");
  }
  const RunResult three = runBinary(dir.path, {"-c", "-p", "node1/door1.cfg", kDoor, "3"});
  EXPECT_NE(three.out.find("Note: node4/door4.cfg follows node3/door3.cfg, the last node's; a larger node count "
                           "would reach it.\n"),
            std::string::npos)
      << three.out;
  const RunResult four = runBinary(dir.path, {"-c", "-p", "node1/door1.cfg", kDoor, "4"});
  EXPECT_EQ(four.out.find("Note: node"), std::string::npos) << four.out;
}

TEST(DailyLife, NodeNumbersPastNineAreWrittenAsTheDoorCountsThem) {
  // In the name, in the folders with -p and after the template, each as
  // the door's own files count past 9.
  struct Case { std::string what; Names args; std::string config, text, node, expected; };
  const Case cases[] = {
      {"letters from node 10 (DORINFOA.DEF)", {"-d", "letters"}, "DORINFO1.DEF", "C:\\BBS\\NODE1\\",
       "DORINFOA.DEF", "C:\\BBS\\NODEA\\"},
      {"hexadecimal folders and names, kept two wide", {"-d", "hex", "-z", "-p"}, "node01/events01.bbs",
       "Events=C:\\BBS\\NODE01\\EVENTS.BBS", "node0a/events0a.bbs", "Events=C:\\BBS\\NODE0a\\EVENTS.BBS"},
      {"hexadecimal in capitals past 15", {"-d", "HEX"}, "DORINFO1.DEF", "C:\\BBS\\NODE1", "DORINFO10.DEF",
       "C:\\BBS\\NODE10"},
      {"the sysop's own run: 0 for node 10, then letters", {"-d", "1234567890ABC"}, "NODE1.CFG", "C:\\BBS\\NODE1",
       "NODEA.CFG", "C:\\BBS\\NODEA"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const bool folders = c.config.find('/') != std::string::npos;
    if (folders) {
      for (const char* folder : {"node01", "node02", "node03", "node04", "node05", "node06", "node07", "node08",
                                 "node09", "node0a", "node0b", "node0c", "node0d", "node0e", "node0f", "node10"})
        fs::create_directory(dir / folder);
    }
    writeFile(dir / c.config, c.text);
    Names args = c.args;
    args.insert(args.end(), {c.config, kDoor, "16"});
    if (c.what.find("own run") != std::string::npos) args.back() = "11";
    const RunResult r = runBinary(dir.path, args);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(fs::exists(dir / c.node) ? readFile(dir / c.node) : "", c.expected) << c.what << ": " << r.out;
    // The check and the update find the same names and are in step.
    args.insert(args.begin(), "-c");
    const RunResult check = runBinary(dir.path, args);
    EXPECT_EQ(check.status, 0) << c.what << ": " << check.out << check.err;
  }
  // What -d takes, and what it cannot name.
  struct Refused { Names args; int status; std::string err; };
  const Refused refused[] = {
      {{"-d", "letters", "NODE1.CFG", kDoor, "36"}, 2,
       "ERROR: The total number of nodes must be 35 or less with -d letters.\nSpecified: 36\n"},
      {{"-d", "ABC", "NODE1.CFG", kDoor, "4"}, 2, "ERROR: The total number of nodes must be 3 or less with -d ABC.\n"
                                                  "Specified: 4\n"},
      {{"-d", "1123", "NODE1.CFG", kDoor, "3"}, 1,
       "ERROR: Option -d takes hex, HEX, letters, or the letters and digits that name nodes 1, 2, 3 and on, each "
       "once (123456789ABC).\nSpecified: 1123\n"},
      {{"-d", "1/2", "NODE1.CFG", kDoor, "3"}, 1,
       "ERROR: Option -d takes hex, HEX, letters, or the letters and digits that name nodes 1, 2, 3 and on, each "
       "once (123456789ABC).\nSpecified: 1/2\n"},
      {{"-x", "-d", "hex", "NODE1.CFG", kDoor, "3"}, 1, "ERROR: Options -x and -d cannot be used together.\n"},
  };
  for (const Refused& c : refused) {
    ScratchDir dir;
    writeFile(dir / "NODE1.CFG", "C:\\BBS\\NODE1");
    const RunResult r = runBinary(dir.path, c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    EXPECT_FALSE(fs::exists(dir / "NODE2.CFG")) << c.args[1];
  }
}

TEST(DailyLife, ANewNodesMissingFolderIsMadeLikeNode1sWithM) {
  struct Case { std::string what; Names options; int status; std::string out, err; bool made; };
  const Case cases[] = {
      {"without -m: the warning names it", {}, 4, "Wrote node2/door2.cfg\n",
       "Warning: Unable to open node3/door3.cfg for writing!\n"
       "Reason: The folder node3 does not exist; -m makes it\n"
       "Warning: 1 of 2 node files were not written.\n",
       false},
      {"made", {"-m"}, 0, "Wrote node2/door2.cfg\nMade folder node3\nWrote node3/door3.cfg\n", "", true},
      {"made, quietly", {"-m", "-q"}, 0, "Wrote node2/door2.cfg\nMade folder node3\nWrote node3/door3.cfg\n", "",
       true},
      {"made by an update", {"-m", "-u"}, 0, "Same node2/door2.cfg\nMade folder node3\nWrote node3/door3.cfg\n", "",
       true},
      {"a dry run", {"-m", "-n"}, 0,
       "Would write node2/door2.cfg\nWould make folder node3\nWould write node3/door3.cfg\n", "", false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    fs::create_directories(dir / "node1");
    fs::create_directories(dir / "node2");
    fs::permissions(dir / "node1", fs::perms(0750));
    writeFile(dir / "node1/door1.cfg", "C:\\BBS\\NODE1");
    if (c.what == "made by an update") writeFile(dir / "node2/door2.cfg", "C:\\BBS\\NODE2");
    Names args = c.options;
    args.insert(args.end(), {"-p", "node1/door1.cfg", kDoor, "3"});
    const RunResult r = runBinary(dir.path, args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.what << ": " << r.out;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(fs::is_directory(dir / "node3"), c.made) << c.what;
    if (c.made) {
      EXPECT_EQ(readFile(dir / "node3/door3.cfg"), "C:\\BBS\\NODE3") << c.what;
      EXPECT_EQ(fs::status(dir / "node3").permissions(), fs::perms(0750)) << c.what;
    }
  }
  // A folder whose own parent is missing is not made: only the node's own.
  ScratchDir dir;
  fs::create_directories(dir / "node1/door");
  writeFile(dir / "node1/door/door1.cfg", "C:\\BBS\\NODE1");
  const RunResult deep = runBinary(dir.path, {"-m", "-p", "node1/door/door1.cfg", kDoor, "2"});
  EXPECT_EQ(deep.status, 4);
  EXPECT_EQ(deep.err, "Warning: Unable to make the folder node2/door for node2/door/door2.cfg!\n"
                      "Reason: The folder node2 does not exist\n"
                      "Warning: 1 of 1 node files were not written.\n");
  EXPECT_FALSE(fs::exists(dir / "node2"));
}

TEST(DailyLife, AFolderRootMakesIsTheBoardUsersAsNode1sIs) {
  const Nobody who = nobody();
  if (who.user < 0) GTEST_SKIP() << "node 1's folder belongs to nobody, which needs root";
  ScratchDir dir;
  fs::create_directories(dir / "node1");
  writeFile(dir / "node1/door1.cfg", "C:\\BBS\\NODE1");
  ASSERT_EQ(chown((dir / "node1").c_str(), static_cast<uid_t>(who.user), static_cast<gid_t>(who.group)), 0);
  ASSERT_EQ(chmod((dir / "node1").c_str(), 02770), 0);
  const RunResult r = runBinary(dir.path, {"-m", "-p", "node1/door1.cfg", kDoor, "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat made {};
  ASSERT_EQ(stat((dir / "node2").c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, static_cast<uid_t>(who.user));
  EXPECT_EQ(made.st_gid, static_cast<gid_t>(who.group));
  EXPECT_EQ(made.st_mode & 07777, 02770u);
}

TEST(DailyLife, AReadOnlyNode1GivesNodeFilesTheNextRunMayReplace) {
  // Node 1's file kept read-only: its new node files get its mode but for
  // the owner's write right, so that the next run replaces them too.
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", "C:\\BBS\\NODE1");
  fs::permissions(dir / "NODE1.CFG", fs::perms(0444));
  RunOptions options;
  options.umask = 022;
  ASSERT_EQ(runBinary(dir.path, {"NODE1.CFG", kDoor, "3"}, options).status, 0);
  EXPECT_EQ(fs::status(dir / "NODE2.CFG").permissions(), fs::perms(0644));
  writeFile(dir / "NODE1.CFG.new", "C:\\BBS\\NODE1\r\nMore");
  fs::rename(dir / "NODE1.CFG.new", dir / "NODE1.CFG");
  fs::permissions(dir / "NODE1.CFG", fs::perms(0444));
  const RunResult again = runBinary(dir.path, {"NODE1.CFG", kDoor, "3"}, options);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(readFile(dir / "NODE3.CFG"), "C:\\BBS\\NODE3\r\nMore");
}

TEST(DailyLife, AMissingFolderIsNeverMadeThroughALinkAtItsName) {
  // node3 is a link to a folder that is not there (yet): -m never makes
  // the folder it points at, and the node is refused.
  ScratchDir dir, elsewhere;
  fs::create_directories(dir / "node1");
  writeFile(dir / "node1/door1.cfg", "C:\\BBS\\NODE1");
  fs::create_directory_symlink(elsewhere / "node3", dir / "node3");
  const RunResult r = runBinary(dir.path, {"-m", "-p", "node1/door1.cfg", kDoor, "3"});
  EXPECT_EQ(r.status, 4) << r.out;
  EXPECT_NE(r.err.find("Warning: Unable to make the folder node3 for node3/door3.cfg!\nReason: File exists\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(elsewhere / "node3"));
  EXPECT_EQ(readFile(dir / "node2/door2.cfg"), "C:\\BBS\\NODE2");
}
