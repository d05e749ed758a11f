// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Whole runs for a door whose node files carry the node number in their
// folder too (-p: NODE1/NODE1.DAT gives NODE2/NODE2.DAT), and for a quiet run
// from cron that prints only what changed (-q).
#include <gtest/gtest.h>

#include <filesystem>

#include "expected_output.h"
#include "run_binary.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The template argument of the runs below. It stops just before the node number, so door(1) holds
// it followed by 1, and a run for node 3 must leave the same text followed by 3.
const std::string kDoorTmpl = "C:\\BBS\\NODE";

std::string door(long long node) { return "[Door]\r\nPath=C:\\BBS\\NODE" + std::to_string(node); }

// The text after "-----" and before the blank line that ends the report.
std::string reportOf(const std::string& out) {
  // Also matches the last five dashes of a longer rule, since only the dashes next to the line's
  // end count.
  const std::size_t from = out.find("-----\n");
  if (from == std::string::npos) return "(no report)";
  // Searched from the dashes and not from after them, so that an empty report, "-----\n\n", is
  // found too: from is 0, to is 5, and the length 5 + 1 - 0 - 6 is 0.
  const std::size_t to = out.find("\n\n", from);
  // The 6 skips "-----\n", and the + 1 keeps the newline of the last report line. For
  // "-----\nWrote A\n\n", to is 13 and the length is 8: "Wrote A\n". Without a blank line the rest
  // of the output is returned.
  return out.substr(from + 6, to == std::string::npos ? std::string::npos : to + 1 - from - 6);
}

TEST(NumberedFolders, TheFoldersNumberChangesWithTheNode) {
  struct Case {
    std::string what;
    Names folders;        // made before the run
    std::string config;   // node 1's file, holding door(1)
    Names args;           // before the configuration file's name
    std::string report;   // after "-----"
    int status;
    Names written;        // files that hold their node's text afterwards
    Names absent;         // files that must not be there
  };
  const Case cases[] = {
      {"a folder and a name", {"NODE1", "NODE2", "NODE3"}, "NODE1/NODE1.DAT", {"-p"},
       "Wrote NODE2/NODE2.DAT\nWrote NODE3/NODE3.DAT\n", 0, {"NODE2/NODE2.DAT", "NODE3/NODE3.DAT"},
       {"NODE1/NODE2.DAT"}},
      {"a path of folders", {"bbs/n1", "bbs/n2", "bbs/n3"}, "bbs/n1/door1.cfg", {"-p"},
       "Wrote bbs/n2/door2.cfg\nWrote bbs/n3/door3.cfg\n", 0, {"bbs/n3/door3.cfg"}, {}},
      {"another number in a folder stays", {"BBS2000/NODE1", "BBS2000/NODE2", "BBS2000/NODE3"},
       "BBS2000/NODE1/NODE1.DAT", {"-p"}, "Wrote BBS2000/NODE2/NODE2.DAT\nWrote BBS2000/NODE3/NODE3.DAT\n", 0,
       {"BBS2000/NODE3/NODE3.DAT"}, {}},
      {"-z keeps the folder's width", {"NODE01", "NODE02", "NODE03"}, "NODE01/NODE01.DAT", {"-p", "-z"},
       "Wrote NODE02/NODE02.DAT\nWrote NODE03/NODE03.DAT\n", 0, {"NODE03/NODE03.DAT"}, {}},
      {"without -z the zeros go, and a note says so", {"NODE01", "NODE2", "NODE3"}, "NODE01/DOOR1.DAT", {"-p"},
       "Note: NODE01/DOOR1.DAT's number has leading zeros; -z keeps their width.\n"
       "Wrote NODE2/DOOR2.DAT\nWrote NODE3/DOOR3.DAT\n",
       0, {"NODE3/DOOR3.DAT"}, {}},
      {"the -o name's folders", {"NODE1", "NODE2", "NODE3"}, "MASTER.DAT", {"-p", "-o", "NODE1/NODE1.DAT"},
       "Wrote NODE1/NODE1.DAT\nWrote NODE2/NODE2.DAT\nWrote NODE3/NODE3.DAT\n", 0, {"NODE1/NODE1.DAT"}, {}},
      {"a missing node folder is refused", {"NODE1", "NODE3"}, "NODE1/NODE1.DAT", {"-p"},
       "Wrote NODE3/NODE3.DAT\n", 4, {"NODE3/NODE3.DAT"}, {"NODE2"}},
      {"folders named by the number alone", {"nodes/1", "nodes/2", "nodes/3"}, "nodes/1/door1.cfg", {"-p"},
       "Wrote nodes/2/door2.cfg\nWrote nodes/3/door3.cfg\n", 0, {"nodes/3/door3.cfg"}, {}},
      {"a number inside a folder's word is no node's", {"t1b"}, "t1b/NODE1.CFG", {"-p"},
       "Wrote t1b/NODE2.CFG\nWrote t1b/NODE3.CFG\n", 0, {"t1b/NODE3.CFG"}, {"t2b", "t3b"}},
      {"without -p, a note", {"NODE1"}, "NODE1/NODE1.DAT", {},
       "Note: The folder NODE1 holds the node number too; -p changes it as well.\n"
       "Wrote NODE1/NODE2.DAT\nWrote NODE1/NODE3.DAT\n",
       0, {"NODE1/NODE3.DAT"}, {"NODE2"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const std::string& folder : c.folders) fs::create_directories(dir / folder);
    writeFile(dir / c.config, door(1));
    Names args = c.args;
    args.insert(args.end(), {c.config, kDoorTmpl, "3"});
    const RunResult r = runBinary(dir.path, args);
    EXPECT_EQ(reportOf(r.out), c.report) << c.what << "\n" << r.err;
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    for (const std::string& name : c.written) {
      const std::string digits = name.substr(name.find_last_of("0123456789"), 1);
      EXPECT_EQ(readFile(dir / name), door(std::stoll(digits))) << c.what << ": " << name;
    }
    for (const std::string& name : c.absent) EXPECT_FALSE(fs::exists(dir / name)) << c.what << ": " << name;
    // A check after the run finds every node file it wrote in step.
    if (c.status == 0) {
      args.insert(args.begin(), "-c");
      EXPECT_EQ(runBinary(dir.path, args).status, 0) << c.what << ": the check after it";
    }
  }
}

// One node file in step, one drifted and one missing, so that a single run shows all three
// answers. The order matters: the check must see the drift before the update repairs it, and the
// last check proves the repair.
TEST(NumberedFolders, TheCheckAndTheUpdateLookInEachNodesFolder) {
  ScratchDir dir;
  // NODE4 gets its folder but no file, so the update can write there; a missing folder would be
  // refused instead.
  for (const char* folder : {"NODE1", "NODE2", "NODE3", "NODE4"}) fs::create_directory(dir / folder);
  writeFile(dir / "NODE1" / "NODE1.DAT", door(1));
  writeFile(dir / "NODE2" / "NODE2.DAT", door(2));
  writeFile(dir / "NODE3" / "NODE3.DAT", "[Door]\r\nPath=C:\\BBS\\NODE1");  // drifted
  const Names args = {"-p", "NODE1/NODE1.DAT", kDoorTmpl, "4"};
  Names check = args, update = args;
  check.insert(check.begin(), "-c");
  update.insert(update.begin(), "-u");
  const RunResult c = runBinary(dir.path, check);
  EXPECT_EQ(reportOf(c.out), "Same NODE2/NODE2.DAT\nDiffers NODE3/NODE3.DAT at line 2\nMissing NODE4/NODE4.DAT\n");
  EXPECT_EQ(c.status, 6);
  const RunResult u = runBinary(dir.path, update);
  EXPECT_EQ(reportOf(u.out), "Same NODE2/NODE2.DAT\nWrote NODE3/NODE3.DAT\nWrote NODE4/NODE4.DAT\n");
  EXPECT_EQ(u.status, 0) << u.err;
  EXPECT_EQ(readFile(dir / "NODE4" / "NODE4.DAT"), door(4));
  EXPECT_EQ(runBinary(dir.path, check).status, 0);
}

TEST(NumberedFolders, ANumberInMoreThanOneFolderIsRefusedUnlessEveryOneIsMeant) {
  // Boards side by side: board1's node1 holds node 1's file, and board2's
  // node2 another board's node file, which -p would overwrite.
  ScratchDir dir;
  for (const char* folder : {"boards/board1/node1", "boards/board1/node2", "boards/board2/node2"})
    fs::create_directories(dir / folder);
  writeFile(dir / "boards/board1/node1/DOOR1.CFG", nodeText("1"));
  writeFile(dir / "boards/board2/node2/DOOR2.CFG", "another board's");
  const std::string name = "boards/board1/node1/DOOR1.CFG";
  for (const char* mode : {"-p", "-np"}) {
    const RunResult r = runBinary(dir.path, {mode, name, kTmpl, "2"});
    EXPECT_EQ(r.err, "ERROR: The node number stands in more than one folder of the name: board1, node1.\n"
                     "Specified: " + name + "\nGive --all-folders to change every one of them.\n")
        << mode;
    EXPECT_EQ(r.status, 1) << mode;
  }
  EXPECT_EQ(readFile(dir / "boards/board2/node2/DOOR2.CFG"), "another board's");
  EXPECT_FALSE(fs::exists(dir / "boards/board1/node2/DOOR2.CFG"));
  const RunResult all = runBinary(dir.path, {"-p", "--all-folders", name, kTmpl, "2"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(readFile(dir / "boards/board2/node2/DOOR2.CFG"), nodeText("2"));
  // One folder alone with the number is as ever.
  const RunResult one = runBinary(dir / "boards/board1", {"-p", "node1/DOOR1.CFG", kTmpl, "2"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(readFile(dir / "boards/board1/node2/DOOR2.CFG"), nodeText("2"));
}

TEST(Quiet, StandardOutputHoldsOnlyWhatChangedOrDiffersAndErrorsNameTheDoor) {
  struct Case {
    std::string what;
    Names args;        // the options; the three arguments follow
    std::string lay;   // "drift": node 3 differs and node 4 is missing; "step": all in step; "": node 1 alone
    std::string out, err;
    int status;
  };
  // Whatever a quiet run says on standard error, it first names the door,
  // so that a mail of several doors' nightly runs tells them apart.
  const std::string door1 = "For NODE1.CFG (template " + kDoorTmpl + "):\n";
  const std::string readOnly =
      door1 + "Warning: Unable to open NODE3.CFG for writing!\nReason: The file is read-only\n";
  const Case cases[] = {
      {"a real run", {"-q"}, "", "Wrote NODE2.CFG\nWrote NODE3.CFG\nWrote NODE4.CFG\n", "", 0},
      {"an update in step", {"-q", "-u"}, "step", "", "", 0},
      {"an update after a drift", {"-qu"}, "drift", "Wrote NODE3.CFG\nWrote NODE4.CFG\n", "", 0},
      {"a check in step", {"--quiet", "-c"}, "step", "", "", 0},
      {"a check after a drift", {"-q", "--check"}, "drift",
       "Differs NODE3.CFG at line 2\nMissing NODE4.CFG\n\nCheck: 2 of 3 node files are not in step.\n", "", 6},
      {"a dry run", {"-q", "-n"}, "drift", "Would write NODE2.CFG\nWould write NODE3.CFG\nWould write NODE4.CFG\n",
       "", 0},
      {"a node file refused", {"-q"}, "read-only", "Wrote NODE2.CFG\nWrote NODE4.CFG\n",
       readOnly + notWritten(1, 3), 4},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir / "NODE1.CFG", door(1));
    if (c.lay == "step" || c.lay == "drift" || c.lay == "read-only")
      for (int node = 2; node <= 4; ++node) writeFile(dir / ("NODE" + std::to_string(node) + ".CFG"), door(node));
    if (c.lay == "drift") {
      writeFile(dir / "NODE3.CFG", door(1));
      fs::remove(dir / "NODE4.CFG");
    }
    if (c.lay == "read-only") fs::permissions(dir / "NODE3.CFG", fs::perms(0444));
    Names args = c.args;
    args.insert(args.end(), {"NODE1.CFG", kDoorTmpl, "4"});
    const RunResult r = runBinary(dir.path, args);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
  }
  // Errors as ever on standard error, with their status; nothing on output.
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", "no template here");
  const RunResult missing = runBinary(dir.path, {"-q", "NODE1.CFG", kDoorTmpl, "4"});
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, door1 + "Error: The node path template was not found in the file!\n");
  EXPECT_EQ(missing.status, 5);
  const RunResult two = runBinary(dir.path, {"-q", "-t", "COM", "NODE1.CFG", kDoorTmpl, "1"});
  EXPECT_EQ(two.err, "For NODE1.CFG (templates " + kDoorTmpl +
                         ", COM):\nERROR: The total number of nodes must be 2 or more.\nSpecified: 1\n");
  // Not quiet, the summary on standard output names it already.
  EXPECT_EQ(runBinary(dir.path, {"NODE1.CFG", kDoorTmpl, "4"}).err,
            "Error: The node path template was not found in the file!\n");
  const RunResult usage = runBinary(dir.path, {"-q", "NODE1.CFG"});
  EXPECT_EQ(usage.out, "");
  EXPECT_EQ(usage.err, kTryHelp);
  EXPECT_EQ(usage.status, 1);
}

}  // namespace
