// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Whole runs of the binary on the traps a new sysop falls into: the node's
// folder on more than one line (-a), a number that is not node 1's, Unix
// line breaks (-k), and a template that holds the folder's number.
#include <gtest/gtest.h>

#include <filesystem>

#include "expected_output.h"
#include "run_binary.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The doors here name their nodes' folders on drive C.
const std::string kDoorTmpl = "C:\\BBS\\NODE";

// What one call of fanOut gives back, kept after its scratch folder is gone. An empty `node3`
// stands for a file that was not written as well as for an empty one.
struct Outcome {
  RunResult run;
  std::string node3;  // what node 3's file holds
};

// Saves `text` as `config` in a folder of its own, runs the binary there and reads node 3's file
// before the folder is removed on return. `args` is passed on as it stands, so the caller must
// name the configuration file in it, and the count must reach 3 for there to be a node 3 file.
Outcome fanOut(const std::string& config, const std::string& text, Names args) {
  ScratchDir dir;
  writeFile(dir / config, text);
  Outcome o;
  o.run = runBinary(dir.path, args);
  // Puts a 3 in place of the first 1 in the name: DOOR1.CFG gives DOOR3.CFG. `config` must
  // therefore hold a 1, and its first 1 must be the node number.
  const std::string node3 = config.substr(0, config.find('1')) + "3" +
                            config.substr(config.find('1') + 1);
  if (fs::exists(dir / node3)) o.node3 = readFile(dir / node3);
  return o;
}

// The notes: the lines right after "-----" that begin "Note: ".
std::string notesOf(const std::string& out) {
  // 6 is the length of the dashes with their line break, so `at` starts on the line after them.
  // The output must hold such a line, or the search starts at a meaningless place.
  std::size_t at = out.find("-----\n") + 6;
  const std::size_t from = at;
  while (out.compare(at, 6, "Note: ") == 0) at = out.find('\n', at) + 1;
  // Where no note follows the dashes, `at` has not moved from `from` and the result is empty,
  // which is what a table row with "" expects.
  return out.substr(from, at - from);
}

// Each row gives node 1's text and the whole text expected for node 3, so a place changed by
// mistake fails as surely as one left out.
TEST(Traps, WithAEveryPlaceChanges) {
  struct Case { std::string what, text; Names options; std::string node3; };
  // The last two rows share one text. Without -b the line that holds the file's own number 1 is
  // chosen, and node 3 gets NODE3 there. With -b the last line is chosen; its number is 2, and
  // node 3 is two nodes on from node 1, so it gets 2 + 2 = 4.
  const Case cases[] = {
      {"two lines", "Drop=C:\\BBS\\NODE1\\DOOR.SYS\r\nLog=C:\\BBS\\NODE1\\DOOR.LOG", {"-a"},
       "Drop=C:\\BBS\\NODE3\\DOOR.SYS\r\nLog=C:\\BBS\\NODE3\\DOOR.LOG"},
      {"two places in one line", "Paths=C:\\BBS\\NODE1;C:\\BBS\\NODE1\\TEMP", {"-a"},
       "Paths=C:\\BBS\\NODE3;C:\\BBS\\NODE3\\TEMP"},
      {"with -t", "Node 1\r\nC:\\BBS\\NODE1\r\n; Node 1 again\r\nC:\\BBS\\NODE1\\X", {"-a", "-t", "Node "},
       "Node 3\r\nC:\\BBS\\NODE3\r\n; Node 3 again\r\nC:\\BBS\\NODE3\\X"},
      {"in the tier found: loosely", "c:\\bbs\\node1\r\nC:\\bbs\\Node1\\X", {"-a"},
       "c:\\bbs\\node3\r\nC:\\bbs\\Node3\\X"},
      {"without -a, the last line", "Drop=C:\\BBS\\NODE1\\DOOR.SYS\r\nLog=C:\\BBS\\NODE1\\DOOR.LOG", {},
       "Drop=C:\\BBS\\NODE1\\DOOR.SYS\r\nLog=C:\\BBS\\NODE3\\DOOR.LOG"},
      {"without -a, the own number's line over a later comment's",
       "P=C:\\BBS\\NODE1\\\r\n; from C:\\BBS\\NODE2", {}, "P=C:\\BBS\\NODE3\\\r\n; from C:\\BBS\\NODE2"},
      {"with -b, the last line still", "P=C:\\BBS\\NODE1\\\r\n; from C:\\BBS\\NODE2", {"-b"},
       "P=C:\\BBS\\NODE1\\\r\n; from C:\\BBS\\NODE4"},
  };
  for (const Case& c : cases) {
    Names args = c.options;
    // The row's options go before the three plain words. The last of these is the number of nodes,
    // so 3 makes files for nodes 2 and 3.
    args.insert(args.end(), {"DOOR1.CFG", kDoorTmpl, "3"});
    const Outcome o = fanOut("DOOR1.CFG", c.text, args);
    EXPECT_EQ(o.run.status, 0) << c.what << ": " << o.run.err;
    EXPECT_EQ(o.node3, c.node3) << c.what;
  }
  // Two templates' places still may not overlap.
  const Outcome o = fanOut("DOOR1.CFG", "C:\\BBS\\NODE1\r\nX=C:\\BBS\\NODE1",
                           {"-a", "-t", "BBS\\NODE", "DOOR1.CFG", kDoorTmpl, "3"});
  // BBS\NODE is the tail of the door template, so both end right before the same digit. Changing
  // every place with -a does not lift the rule that a number belongs to one template only.
  EXPECT_EQ(o.run.status, 5);
  EXPECT_EQ(o.run.err, "Error: Two node path templates mark the same node number!\n"
                       "Specified: BBS\\NODE\n");
}

// Compares the whole block of notes for each row, so a note too many, one missing or two in the
// wrong order fails. The rows also fix which file name the number is compared with: the -o name
// where one is given.
TEST(Traps, NotesSayWhatWouldMisdirectANode) {
  struct Case { std::string what, config, text; Names options; std::string notes; };
  const std::string unix = "Note: DOOR1.CFG has Unix line breaks; the node files get DOS line "
                           "breaks (-k keeps them).\n";
  // With -a each number is checked by itself: of NODE2, NODE1 and NODE02 only the first and third
  // are noted, as 02 counts as 2. Without -a the chosen line's number is checked, and other lines
  // with the template get one note each, however many places they have.
  const Case cases[] = {
      {"Unix line breaks", "DOOR1.CFG", "a\nC:\\BBS\\NODE1\n", {}, unix},
      {"DOS line breaks", "DOOR1.CFG", "a\r\nC:\\BBS\\NODE1\r\n", {}, ""},
      {"mixed line breaks", "DOOR1.CFG", "a\r\nC:\\BBS\\NODE1\n", {}, ""},
      {"Unix line breaks kept", "DOOR1.CFG", "a\nC:\\BBS\\NODE1\n", {"-k"}, ""},
      {"another line", "DOOR1.CFG", "Drop=C:\\BBS\\NODE1\\X\r\nLog=C:\\BBS\\NODE1\\Y", {},
       "Note: Line 1 also has the template C:\\BBS\\NODE before a number; -a changes it too.\n"},
      {"other lines, in file order, each once", "DOOR1.CFG",
       "C:\\BBS\\NODE1 C:\\BBS\\NODE1\r\nx\r\nC:\\BBS\\NODE1\r\nC:\\BBS\\NODE1", {},
       "Note: Line 1 also has the template C:\\BBS\\NODE before a number; -a changes it too.\n"
       "Note: Line 3 also has the template C:\\BBS\\NODE before a number; -a changes it too.\n"},
      {"another line, with -a", "DOOR1.CFG", "Drop=C:\\BBS\\NODE1\\X\r\nLog=C:\\BBS\\NODE1\\Y",
       {"-a"}, ""},
      {"a number not node 1's", "DOOR1.CFG", "Text=see c:\\bbs\\node2 for help", {},
       "Note: The number after the template on line 1 is 2, but this is node 1's file.\n"},
      {"each wrong number, with -a", "DOOR1.CFG", "C:\\BBS\\NODE2\r\nC:\\BBS\\NODE1\r\nC:\\BBS\\NODE02",
       {"-a"},
       "Note: The number after the template on line 1 is 2, but this is node 1's file.\n"
       "Note: The number after the template on line 3 is 2, but this is node 1's file.\n"
       "Note: The number on line 3 has leading zeros; -z keeps their width.\n"},
      {"leading zeros compared by value, kept by -z", "DOOR001.CFG", "C:\\BBS\\NODE01", {"-z"}, ""},
      {"leading zeros without -z", "DOOR001.CFG", "C:\\BBS\\NODE01", {},
       "Note: DOOR001.CFG's number has leading zeros; -z keeps their width.\n"
       "Note: The number on line 1 has leading zeros; -z keeps their width.\n"},
      {"the -o name's zeros", "MASTER.CFG", "C:\\BBS\\NODE1", {"-o", "DOOR001.CFG"},
       "Note: DOOR001.CFG's number has leading zeros; -z keeps their width.\n"},
      {"the line whose number is the file's own wins", "DOOR1.CFG",
       "P=C:\\BBS\\NODE1\\\r\n; from C:\\BBS\\NODE2", {},
       "Note: Line 2 also has the template C:\\BBS\\NODE before a number; -a changes it too.\n"},
      {"no line holds the own number: the last", "DOOR1.CFG", "P=C:\\BBS\\NODE4\r\nQ=C:\\BBS\\NODE2", {},
       "Note: Line 1 also has the template C:\\BBS\\NODE before a number; -a changes it too.\n"
       "Note: The number after the template on line 2 is 2, but this is node 1's file.\n"},
      {"a second place on the chosen line", "DOOR1.CFG", "cmd=x -d C:\\BBS\\NODE1 -w C:\\BBS\\NODE1 C:\\BBS\\NODE1",
       {}, "Note: Line 1 has the template C:\\BBS\\NODE before a number again; -a changes it too.\n"},
      {"again among the other lines, in line order", "DOOR1.CFG",
       "A=C:\\BBS\\NODE1\r\nB=C:\\BBS\\NODE1 C:\\BBS\\NODE1\r\nC=x", {},
       "Note: Line 1 also has the template C:\\BBS\\NODE before a number; -a changes it too.\n"
       "Note: Line 2 has the template C:\\BBS\\NODE before a number again; -a changes it too.\n"},
      {"the number in the -o name", "MASTER.CFG", "C:\\BBS\\NODE4", {"-o", "DOOR4.CFG"}, ""},
      {"every note, in order", "DOOR1.CFG", "COM2\nC:\\BBS\\NODE1\nC:\\BBS\\NODE1\n",
       {"-t", "COM"},
       unix +
           "Note: Line 2 also has the template C:\\BBS\\NODE before a number; -a changes it too.\n"
           "Note: The number after the template on line 1 is 2, but this is node 1's file.\n"},
  };
  for (const Case& c : cases) {
    Names args = c.options;
    args.insert(args.end(), {c.config, kDoorTmpl, "3"});
    // A dry run must warn of the same things as the real one, since a user may look at its output
    // before deciding to write.
    for (const bool dry : {false, true}) {
      Names runArgs = args;
      if (dry) runArgs.insert(runArgs.begin(), "-n");
      // A new folder for each run, so the dry run does not find node files the real run wrote.
      ScratchDir dir;
      writeFile(dir / c.config, c.text);
      const RunResult r = runBinary(dir.path, runArgs);
      // Notes only inform: the run still ends with status 0.
      EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
      EXPECT_EQ(notesOf(r.out), c.notes) << c.what << (dry ? " (dry run)" : "");
    }
  }
}

TEST(Traps, ANodeNameLongerThanDosTakesIsAWarningThatNamesAFittingName) {
  // DOS cuts DORINFO10.DEF to DORINFO1.DEF, node 1's own name: a door on
  // DOS would read node 1's file. Warned of under -q too; every file is
  // still written as asked.
  struct Case { std::string what, config; Names options; std::string count, warning; };
  const std::string dorinfo =
      "Warning: DORINFO10.DEF and 2 more node file names are longer than a DOS name may be (8.3)!\n"
      "Reason: DOS reads DORINFO10.DEF as DORINFO1.DEF, node 1's file; -d letters (DORINFOA.DEF) or -o DORINF1.DEF "
      "names them to fit\n";
  const Case cases[] = {
      {"nodes 10 to 12", "DORINFO1.DEF", {}, "12", dorinfo},
      {"node 10 alone", "DORINFO1.DEF", {}, "10",
       "Warning: DORINFO10.DEF is longer than a DOS name may be (8.3)!\n"
       "Reason: DOS reads DORINFO10.DEF as DORINFO1.DEF, node 1's file; -d letters (DORINFOA.DEF) or -o DORINF1.DEF "
       "names it to fit\n"},
      {"nine nodes fit", "DORINFO1.DEF", {}, "9", ""},
      {"a name that fits at every count", "NODE1.CFG", {}, "250", ""},
      {"the width kept by -z", "DORINF01.DEF", {"-z"}, "120",
       "Warning: DORINF100.DEF and 20 more node file names are longer than a DOS name may be (8.3)!\n"
       "Reason: DOS reads DORINF100.DEF as DORINF10.DEF; -o DORIN01.DEF names them to fit\n"},
      {"a name that does not fit DOS to begin with", "DOORINFO1.CONF", {}, "12", ""},
      {"the -o name", "MASTER.CFG", {"-o", "DOORINF1.CFG"}, "10",
       "Warning: DOORINF10.CFG is longer than a DOS name may be (8.3)!\n"
       "Reason: DOS reads DOORINF10.CFG as DOORINF1.CFG, node 1's file; -d letters (DOORINFA.CFG) or -o DOORIN1.CFG "
       "names it to fit\n"},
      {"too few letters before the number to cut", "N1ABCDEF.DAT", {}, "10",
       "Warning: N10ABCDEF.DAT is longer than a DOS name may be (8.3)!\n"
       "Reason: DOS reads N10ABCDEF.DAT as N10ABCDE.DAT; -d letters (NAABCDEF.DAT) names it to fit\n"},
      {"counted in letters past 9, every name fits", "DORINFO1.DEF", {"-d", "letters"}, "35", ""},
      {"hexadecimal from node 16 on", "DORINFO1.DEF", {"-d", "HEX"}, "16",
       "Warning: DORINFO10.DEF is longer than a DOS name may be (8.3)!\n"
       "Reason: DOS reads DORINFO10.DEF as DORINFO1.DEF, node 1's file; -o DORINF1.DEF names it to fit\n"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"", "-n", "-c", "-u", "-q"}) {
      Names args = c.options;
      if (*mode) args.insert(args.begin(), mode);
      args.insert(args.end(), {c.config, kDoorTmpl, c.count});
      ScratchDir dir;
      writeFile(dir / c.config, "C:\\BBS\\NODE1");
      const RunResult r = runBinary(dir.path, args);
      const std::string named = std::string(mode) == "-q" && !c.warning.empty()
                                    ? "For " + c.config + " (template " + kDoorTmpl + "):\n"
                                    : "";
      EXPECT_EQ(r.err, named + c.warning) << c.what << " " << mode;
      EXPECT_EQ(notesOf(r.out), "") << c.what << " " << mode;
      EXPECT_EQ(r.status, std::string(mode) == "-c" ? 6 : 0) << c.what << " " << mode << "\n" << r.err;
    }
  }
  // The fitting name does fit, and writes node 10 apart from node 1.
  ScratchDir dir;
  writeFile(dir / "DORINFO1.DEF", "C:\\BBS\\NODE1");
  const RunResult fit = runBinary(dir.path, {"-o", "DORINF1.DEF", "DORINFO1.DEF", kDoorTmpl, "12"});
  EXPECT_EQ(fit.err, "");
  EXPECT_EQ(readFile(dir / "DORINF10.DEF"), "C:\\BBS\\NODE10");
}

// A template that already includes the number leaves no number after it in the text, so the run
// fails. The hint is then the part of the template before its digits, where there is such a part.
TEST(Traps, ATemplateHoldingTheNumberGetsAHint) {
  struct Case { std::string text, tmpl, hint; };
  const Case cases[] = {
      {"Path=C:\\BBS\\NODE1\\", "C:\\BBS\\NODE1\\", "Try the template: C:\\BBS\\NODE\n"},
      {"Path=C:\\BBS\\NODE12\\", "C:\\BBS\\NODE12\\", "Try the template: C:\\BBS\\NODE\n"},
      {"Path=C:\\BBS\\NODE\\", "C:\\BBS\\NODE\\", ""},     // no digit in the template
      {"1NODE\\x", "1NODE\\", ""},                         // its digits at its start
  };
  for (const Case& c : cases) {
    const Outcome o = fanOut("DOOR1.CFG", c.text, {"DOOR1.CFG", c.tmpl, "3"});
    EXPECT_EQ(o.run.status, 5) << c.tmpl;
    // The whole error text is compared, so a row with an empty hint also proves that no hint is
    // printed.
    EXPECT_EQ(o.run.err, "Error: No node number follows the node path template in the file!\n" +
                             c.hint)
        << c.tmpl;
    EXPECT_EQ(o.node3, "") << c.tmpl;
  }
  // After "Specified:", with more than one template.
  const Outcome o = fanOut("DOOR1.CFG", "C:\\BBS\\NODE1\r\nPort=COM2\\", {"-t", "COM2\\", "DOOR1.CFG", kDoorTmpl, "3"});
  EXPECT_EQ(o.run.err, "Error: No node number follows the node path template in the file!\n"
                       "Specified: COM2\\\nTry the template: COM\n");
}

TEST(Traps, WithKNodeFilesKeepNodeOnesBytes) {
  struct Case { std::string what, text; Names options; std::string node3; };
  const Case cases[] = {
      {"LF", "a\nC:\\BBS\\NODE1\nb", {}, "a\nC:\\BBS\\NODE3\nb"},
      {"CR LF", "a\r\nC:\\BBS\\NODE1\r\nb", {}, "a\r\nC:\\BBS\\NODE3\r\nb"},
      {"mixed", "a\r\nC:\\BBS\\NODE1\nb\r\n", {}, "a\r\nC:\\BBS\\NODE3\nb\r\n"},
      {"a last line break", "C:\\BBS\\NODE1\n", {}, "C:\\BBS\\NODE3\n"},
      {"a blank last line", "C:\\BBS\\NODE1\n\n", {}, "C:\\BBS\\NODE3\n\n"},
      {"a Ctrl-Z", "C:\\BBS\\NODE1\r\n\x1a", {}, "C:\\BBS\\NODE3\r\n\x1a"},
      {"a CR before LF belongs to the break", "x\r\nC:\\BBS\\NODE1\r\ny\r\nC:\\BBS\\NODE", {},
       "x\r\nC:\\BBS\\NODE3\r\ny\r\nC:\\BBS\\NODE"},
      {"with -t", "Node 1\nC:\\BBS\\NODE1\n", {"-t", "Node "}, "Node 3\nC:\\BBS\\NODE3\n"},
  };
  for (const Case& c : cases) {
    Names args = {"-k"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"DOOR1.CFG", kDoorTmpl, "3"});
    const Outcome o = fanOut("DOOR1.CFG", c.text, args);
    EXPECT_EQ(o.run.status, 0) << c.what << ": " << o.run.err;
    EXPECT_EQ(o.node3, c.node3) << c.what;
  }
  // A dry run shows the line as it stands, without its break.
  ScratchDir dir;
  writeFile(dir / "DOOR1.CFG", "a\nPath=C:\\BBS\\NODE1\r\n");
  const RunResult r = runBinary(dir.path, {"-n", "-k", "DOOR1.CFG", kDoorTmpl, "3"});
  EXPECT_EQ(r.out, kBanner + summary("DOOR1.CFG", kDoorTmpl, "3") + readLines("DOOR1.CFG") +
                       "Line 2: Path=C:\\BBS\\NODE1\n  node 2: Path=C:\\BBS\\NODE2\n  node 3: Path=C:\\BBS\\NODE3\n"
                       "Would write DOOR2.CFG\nWould write DOOR3.CFG\n\nDry run: nothing was written.\n");
  EXPECT_EQ(filesIn(dir.path), Names{"DOOR1.CFG"});
}

}  // namespace

namespace {

// Covers both errors a template can end in, each with the hint that fits, and one row where no
// hint applies. The runs fail with status 5 with and without -n, and with the same words.
TEST(Traps, HintsAfterATemplateNotFoundOrBeforeNoNumber) {
  struct Case { std::string what, text; Names args; std::string err; };
  const std::string notFound = "Error: The node path template was not found in the file!\n";
  const std::string noNumber = "Error: No node number follows the node path template in the file!\n";
  // C:BBSNODE is what C:\BBS\NODE looks like without its backslashes. The suggestion takes its
  // spelling from the file, so a file in small letters gives 'c:\bbs\node'. For NodeNumber the
  // hint adds the blanks up to the 1, and the quotes keep the shell from dropping them.
  const Case cases[] = {
      {"a shell that took the backslashes", "DropFile=C:\\BBS\\NODE1\\DORINFO1.DEF",
       {"DOOR1.CFG", "C:BBSNODE", "4"},
       notFound + "Hint: The shell took the backslashes; quote the template: 'C:\\BBS\\NODE'\n"},
      {"the same, loosely", "DropFile=c:\\bbs\\node1\\DORINFO1.DEF", {"DOOR1.CFG", "C:BBSNODE", "4"},
       notFound + "Hint: The shell took the backslashes; quote the template: 'c:\\bbs\\node'\n"},
      {"blanks and then the number", "NodeNumber      1\r\nName=1",
       {"-t", "NodeNumber", "DOOR1.CFG", "Name=", "4"},
       noNumber + "Specified: NodeNumber\nTry the template: 'NodeNumber      '\n"},
      {"a template that holds the number, as before", "Path=C:\\BBS\\NODE1\\", {"DOOR1.CFG", "C:\\BBS\\NODE1\\", "4"},
       noNumber + "Try the template: C:\\BBS\\NODE\n"},
      {"no hint that would not help", "Path=D:\\X", {"DOOR1.CFG", "C:\\BBS\\NODE", "4"}, notFound},
  };
  for (const Case& c : cases) {
    for (const bool dry : {false, true}) {
      Names args = c.args;
      // -n goes first, ahead of any -t and its value, so it cannot be taken for that value.
      if (dry) args.insert(args.begin(), "-n");
      ScratchDir dir;
      writeFile(dir / "DOOR1.CFG", c.text);
      const RunResult r = runBinary(dir.path, args);
      EXPECT_EQ(r.status, 5) << c.what;
      EXPECT_EQ(r.err, c.err) << c.what << (dry ? " (dry run)" : "");
    }
  }
}

}  // namespace

namespace {

TEST(Traps, AQuotedPathEndingInABackslashGetsAHint) {
  // "C:\BBS\NODE\" 4, typed at a prompt or in a script: the backslash kept
  // the closing quote, and the count joined the template.
  ScratchDir dir;
  writeFile(dir / "DOOR1.CFG", "Path=C:\\BBS\\NODE1\\");
  const RunResult r = runBinary(dir.path, {"-n", "DOOR1.CFG", "C:\\BBS\\NODE\" 4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Try 'cfgfan --help' for more information.\n"
                   "Hint: A backslash right before a quote keeps the quote, and the rest joins the argument: "
                   "C:\\BBS\\NODE\" 4. Put the backslash after the closing quote: \"C:\\BBS\\NODE\"\\\n");
  // A quote that is the file's own text is no trap.
  const RunResult plain = runBinary(dir.path, {"-n", "DOOR1.CFG", "say\"hi"});
  EXPECT_EQ(plain.err.find("Hint:"), std::string::npos) << plain.err;
}

}  // namespace
