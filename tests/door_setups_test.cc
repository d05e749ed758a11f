// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Whole runs of the binary on door set-ups as door manuals describe them: a
// master file without a number fanned out with -o, zero-padded numbers kept
// with -z, and keys aligned with blanks found by the looser search.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "expected_output.h"
#include "run_binary.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The doors here name their nodes' folders on drive C.
const std::string kDoorTmpl = "C:\\BBS\\NODE";


TEST(DoorSetups, NodeFilesNamedLikeTheOneGivenWithO) {
  struct Case {
    std::string what, config;
    Names args;             // before the configuration file's name
    std::function<void(const fs::path&)> prepare;
    std::string report;     // what comes after "-----"
    int status;
    std::string node, text; // a node file and what it must hold
  };
  const std::string door = "Path=C:\\BBS\\NODE1\\";
  const auto nothing = [](const fs::path&) {};
  const Case cases[] = {
      {"a master file without a number", "SETUP.SR", {"-o", "setup.1"}, nothing,
       "Wrote setup.1\nWrote setup.2\nWrote setup.3\n", 0, "setup.2", "Path=C:\\BBS\\NODE2\\"},
      {"node folders", "DOOR.CFG", {"-o", "NODE1/DOOR.CFG"},
       [](const fs::path& d) {
         for (const char* n : {"NODE1", "NODE2", "NODE3"}) fs::create_directory(d / n);
       },
       "Wrote NODE1/DOOR.CFG\nWrote NODE2/DOOR.CFG\nWrote NODE3/DOOR.CFG\n", 0,
       "NODE3/DOOR.CFG", "Path=C:\\BBS\\NODE3\\"},
      {"the configuration file's own name", "NODE1.CFG", {"-o", "NODE1.CFG"}, nothing,
       "Wrote NODE2.CFG\nWrote NODE3.CFG\n", 0, "NODE1.CFG", door},
      {"the configuration file under its own node's name", "MASTER.CFG", {"-o", "NODE1.CFG"},
       [](const fs::path& d) { fs::create_hard_link(d / "MASTER.CFG", d / "NODE1.CFG"); },
       "Wrote NODE2.CFG\nWrote NODE3.CFG\n", 0, "NODE1.CFG", door},
      {"the configuration file's own name spelled otherwise", "NODE1.CFG", {"-o", "./NODE1.CFG"}, nothing,
       "Wrote ./NODE2.CFG\nWrote ./NODE3.CFG\n", 0, "NODE1.CFG", door},
      {"the configuration file under another node's name", "MASTER.CFG", {"-o", "NODE1.CFG"},
       [](const fs::path& d) { fs::create_hard_link(d / "MASTER.CFG", d / "NODE2.CFG"); },
       "Wrote NODE1.CFG\nWarning: NODE2.CFG is the configuration file itself - not written!\n"
       "Wrote NODE3.CFG\n" + notWritten(1, 3),
       4, "NODE2.CFG", door},
      {"with -z", "SETUP.SR", {"-z", "-o", "NODE01.CFG"}, nothing,
       "Wrote NODE01.CFG\nWrote NODE02.CFG\nWrote NODE03.CFG\n", 0, "NODE03.CFG",
       "Path=C:\\BBS\\NODE3\\"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir / c.config, door);
    c.prepare(dir.path);
    Names args = c.args;
    args.insert(args.end(), {c.config, kDoorTmpl, "3"});
    const RunResult r = runBinary(dir.path, args, /*merged=*/true);
    const std::string like = c.args.back();
    EXPECT_EQ(r.out, kBanner + summary(c.config, {kDoorTmpl}, "3", like) + readLines(c.config) + c.report +
                         kDone)
        << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(readFile(dir / c.node), c.text) << c.what;
    EXPECT_EQ(readFile(dir / c.config), door) << c.what;
  }
}

// GAME.CFG has no number in any of these calls, so the last two cases prove the order of the
// checks: a count of 1 or an empty template is reported although the name would be refused as
// well.
TEST(DoorSetups, ANameWithoutANumberIsRefusedBeforeAnything) {
  struct Case { Names args; std::string err; };
  const Case cases[] = {
      {{"GAME.CFG", kDoorTmpl, "3"},
       "ERROR: The configuration file name holds no node number; name the node files with -o.\n"
       "Specified: GAME.CFG\n"},
      {{"-o", "DOOR.CFG", "GAME.CFG", kDoorTmpl, "3"},
       "ERROR: The node file name given with -o holds no node number.\nSpecified: DOOR.CFG\n"},
      {{"-o", "", "GAME.CFG", kDoorTmpl, "3"},
       "ERROR: The node file name given with -o holds no node number.\nSpecified: \n"},
      {{"-o"}, "ERROR: Option -o needs a node file name.\n" + kTryHelp},
      // The count and the templates are checked first.
      {{"GAME.CFG", kDoorTmpl, "1"},
       "ERROR: The total number of nodes must be 2 or more.\nSpecified: 1\n"},
      {{"GAME.CFG", "", "3"}, "ERROR: The node path template must not be empty.\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // The file exists and holds the template, so a refusal can only come from the arguments.
    writeFile(dir / "GAME.CFG", "Path=C:\\BBS\\NODE1\\");
    const RunResult r = runBinary(dir.path, c.args);
    EXPECT_EQ(r.out, kBanner) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    // A bad count ends with status 2, the other refusals with 1. rfind with position 0 tests only
    // whether the message begins with that text.
    EXPECT_EQ(r.status, c.err.rfind("ERROR: The total", 0) == 0 ? 2 : 1) << c.args[0];
    EXPECT_EQ(filesIn(dir.path), Names{"GAME.CFG"});
  }
}

// The width is a minimum, taken separately from the file name and from the place in the text:
// GAME01.CFG with SXDOOR.1 gives GAME03.CFG with SXDOOR.3, and width 2 still gives GAME120.CFG for
// node 120. Without -z the zeros go, so GAME007.CFG leads to GAME8.CFG, while node 7 is passed
// over by its value, not its spelling.
TEST(DoorSetups, ZeroPaddedWidthsAreKeptWithZ) {
  struct Case {
    std::string what, config, text;
    Names options;
    int nodes;
    std::string node, expected;  // a node file and what it must hold
    Names files;                 // every file in the folder afterwards
  };
  const Case cases[] = {
      {"a padded name and place", "GAME009.CFG", "Drop=SXDOOR.009", {"-z"}, 10, "GAME010.CFG",
       "Drop=SXDOOR.010", {}},
      {"padded to three", "GAME001.CFG", "Drop=SXDOOR.001", {"-z"}, 3, "GAME003.CFG",
       "Drop=SXDOOR.003",
       {"GAME001.CFG", "GAME002.CFG", "GAME003.CFG"}},
      {"an unpadded 1 stays unpadded", "GAME1.CFG", "Drop=SXDOOR.1", {"-z"}, 3, "GAME3.CFG",
       "Drop=SXDOOR.3", {"GAME1.CFG", "GAME2.CFG", "GAME3.CFG"}},
      {"the name padded, the place not", "GAME01.CFG", "Drop=SXDOOR.1", {"-z"}, 3, "GAME03.CFG",
       "Drop=SXDOOR.3", {}},
      {"a number wider than the width is whole", "GAME01.CFG", "Drop=SXDOOR.01", {"-z"}, 120,
       "GAME120.CFG", "Drop=SXDOOR.120", {}},
      {"without -z, as before", "GAME007.CFG", "Drop=SXDOOR.007", {}, 8, "GAME8.CFG",
       "Drop=SXDOOR.8",
       {"GAME007.CFG", "GAME1.CFG", "GAME2.CFG", "GAME3.CFG", "GAME4.CFG", "GAME5.CFG",
        "GAME6.CFG", "GAME8.CFG"}},
      {"with -z the configuration's own node is passed over", "GAME007.CFG", "Drop=SXDOOR.007",
       {"-z"}, 8, "GAME006.CFG", "Drop=SXDOOR.006",
       {"GAME001.CFG", "GAME002.CFG", "GAME003.CFG", "GAME004.CFG", "GAME005.CFG",
        "GAME006.CFG", "GAME007.CFG", "GAME008.CFG"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir / c.config, c.text);
    Names args = c.options;
    // The template stops before the digits, so leading zeros belong to the number that is
    // replaced.
    args.insert(args.end(), {c.config, "SXDOOR.", std::to_string(c.nodes)});
    const RunResult r = runBinary(dir.path, args);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(readFile(dir / c.node), c.expected) << c.what;
    // An empty list means the folder is not checked, as in the case with 120 nodes. A given list
    // must be in the order filesIn returns, since vectors compare element by element.
    if (!c.files.empty()) {
      EXPECT_EQ(filesIn(dir.path), c.files) << c.what;
    }
  }
}

// The search first takes the template as typed, with the number right behind it, and turns to the
// looser form only if that finds nothing. "Node " fails as typed on "Node    1", because another
// blank follows; loosely both that line and "; node 1" fit, and the later line is chosen. Where
// "Node 1" fits as typed, a later loose match does not count.
TEST(DoorSetups, TheLooserSearchForgivesBlanks) {
  struct Case {
    std::string what, text, tmpl, node3;
  };
  const Case cases[] = {
      {"an aligned key after a comment", "; node 1 is the first\r\nNode    1\r\nTime 60",
       "Node ", "; node 1 is the first\r\nNode    3\r\nTime 60"},
      {"a tab in the file, a blank in the template", "NODE\t\t1", "Node ", "NODE\t\t3"},
      {"a run of blanks in the template", "Port   COM1", "port COM", "Port   COM3"},
      {"the exact spelling still wins", "Node 1\r\n; node    1", "Node ", "Node 3\r\n; node    1"},
      {"a template without blanks, as before", "c:\\bbs\\node1\r\nC:\\BBS\\NODE 1", kDoorTmpl,
       "c:\\bbs\\node3\r\nC:\\BBS\\NODE 1"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir / "DOOR1.CFG", c.text);
    const RunResult r = runBinary(dir.path, {"DOOR1.CFG", c.tmpl, "3"});
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(readFile(dir / "DOOR3.CFG"), c.node3) << c.what;
  }
  // A blank must stand where the template has one.
  ScratchDir dir;
  writeFile(dir / "DOOR1.CFG", "Node1");
  const RunResult r = runBinary(dir.path, {"DOOR1.CFG", "Node ", "3"});
  // Status 5 tells a missing template from a file that cannot be opened, which ends with 3.
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, kTemplateMissing);
}

TEST(DoorSetups, TheDryRunShowsNamesWidthsAndTheLooserPlaces) {
  ScratchDir dir;
  writeFile(dir / "SETUP.SR", "; node 1\r\nNode    001\r\nDrop=SXDOOR.001");
  const RunResult r = runBinary(dir.path, {"-n", "-z", "-t", "SXDOOR.", "-o", "setup.01",
                                           "SETUP.SR", "Node ", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + summary("SETUP.SR", {"Node ", "SXDOOR."}, "3", "setup.01") +
                       readLines("SETUP.SR") +
                       "Note: Line 1 also has the template Node  before a number; -a changes it too.\n"
                       "Line 2: Node    001\n  node 1: Node    001\n  node 3: Node    003\n"
                       "Line 3: Drop=SXDOOR.001\n  node 1: Drop=SXDOOR.001\n  node 3: Drop=SXDOOR.003\n"
                       "Would write setup.01\nWould write setup.02\nWould write setup.03\n"
                       "\nDry run: nothing was written.\n");
  EXPECT_EQ(filesIn(dir.path), Names{"SETUP.SR"});
}

}  // namespace
