// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Whole runs of the real binary in a scratch folder: console, status and
// every node file, byte for byte.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "expected_output.h"
#include "run_binary.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The cases go from the earliest stop to the latest: bad usage prints the usage text, a bad count
// stops before the summary, an unreadable source after it, and a missing template after the lines
// are read. They can share one folder because none of them may write there.
TEST(Run, FatalPathsEndAtOnce) {
  ScratchDir dir;
  writeFile(dir / "NOTMPL1.CFG", "nothing to see\r\n");
  // A folder under the source's name gives a different reason from NODE1.CFG, which is never made.
  fs::create_directory(dir / "DIR1.CFG");
  struct Case { std::vector<std::string> args; std::string out, err; int status; };
  const Case cases[] = {
      {{}, kBanner + usageText(), kTryHelp, 1},
      {{"NODE1.CFG", kTmpl}, kBanner + usageText(), kTryHelp, 1},
      {{"NODE1.CFG", kTmpl, "1"}, kBanner,
       "ERROR: The total number of nodes must be 2 or more.\nSpecified: 1\n", 2},
      {{"NODE1.CFG", kTmpl, "40000"}, kBanner,
       "ERROR: The total number of nodes must be 32767 or less.\nSpecified: 40000\n", 2},
      {{"NODE1.CFG", kTmpl, "4"}, kBanner + summary("NODE1.CFG", kTmpl, "4"),
       cannotOpen("NODE1.CFG"), 3},
      {{"DIR1.CFG", kTmpl, "4"}, kBanner + summary("DIR1.CFG", kTmpl, "4"),
       cannotOpen("DIR1.CFG", "Is a directory"), 3},
      {{"NOTMPL1.CFG", kTmpl, "4"},
       kBanner + summary("NOTMPL1.CFG", kTmpl, "4") + readLines("NOTMPL1.CFG"),
       kTemplateMissing, 5},
  };
  for (const Case& c : cases) {
    const RunResult r = runBinary(dir.path, c.args);
    // The first case has no arguments, so args[0] may not be read for it.
    const std::string what = c.args.empty() ? "no arguments" : c.args[0];
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.status, c.status) << what;
  }
  // No node file and no temporary file may be left by a run that failed.
  EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"DIR1.CFG", "NOTMPL1.CFG"}));
}

// The count includes the source's own node: with 3, the run writes nodes 2 and 3. The source has
// no line break at its end, and neither may the node files.
TEST(Run, TypicalRun) {
  ScratchDir dir;
  const std::string source = "[Door]\r\nD:\\BBS\\NODE1\r\nTimeLimit=60";
  writeFile(dir / "NODE1.CFG", source);
  const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "3"});
  EXPECT_EQ(r.out, kBanner + summary("NODE1.CFG", kTmpl, "3") + readLines("NODE1.CFG") +
                       "Wrote NODE2.CFG\nWrote NODE3.CFG\n" + kDone);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The source must come through its own run unchanged.
  EXPECT_EQ(readFile(dir / "NODE1.CFG"), source);
  EXPECT_EQ(readFile(dir / "NODE2.CFG"), "[Door]\r\nD:\\BBS\\NODE2\r\nTimeLimit=60");
  EXPECT_EQ(readFile(dir / "NODE3.CFG"), "[Door]\r\nD:\\BBS\\NODE3\r\nTimeLimit=60");
  EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"NODE1.CFG", "NODE2.CFG", "NODE3.CFG"}));
}

TEST(Run, NodeFilesAreNamedAfterTheSource) {
  // Each node file is named prefix + node + suffix, in node order.
  struct Case { std::string source, own, count, prefix, suffix; std::vector<int> nodes; };
  // The last number in the name is the one replaced: N2ODE1 keeps its 2 and gives N2ODE2. The
  // source's own node is left out, so NODE3.CFG with 4 gives 1, 2 and 4. NODE5.CFG with 3 lies
  // outside the range, so 1, 2 and 3 are all written. NODE007.CFG gives names without zeros.
  const Case cases[] = {
      {"NODE1.CFG", "1", "4", "NODE", ".CFG", {2, 3, 4}},
      {"NODE3.CFG", "3", "4", "NODE", ".CFG", {1, 2, 4}},
      {"NODE5.CFG", "5", "3", "NODE", ".CFG", {1, 2, 3}},
      {"NODE007.CFG", "7", "8", "NODE", ".CFG", {1, 2, 3, 4, 5, 6, 8}},
      {"N2ODE1", "1", "3", "N2ODE", "", {2, 3}},
      // Blanks before the name are shown but not part of the file's name.
      {"  NODE1.CFG", "1", "2", "  NODE", ".CFG", {2}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // Every name in the cases has a character that is not a blank, so the search always finds a
    // place to cut.
    const auto unblank = [](const std::string& name) {
      return name.substr(name.find_first_not_of(' '));
    };
    // Holds the plain number, so the source NODE007.CFG contains NODE7 in its path line.
    const std::string source = "x=1\r\nPath=D:\\BBS\\NODE" + c.own + "\\";
    writeFile(dir / unblank(c.source), source);
    const RunResult r = runBinary(dir.path, {c.source, kTmpl, c.count});

    std::string wrote;
    std::vector<std::string> files = {unblank(c.source)};
    // Builds the expected console lines in node order and keeps the blanks in them, while the
    // names of the files lose them.
    for (int node : c.nodes) {
      const std::string name = c.prefix + std::to_string(node) + c.suffix;
      wrote += "Wrote " + name + "\n";
      files.push_back(unblank(name));
      EXPECT_EQ(readFile(dir / unblank(name)),
                "x=1\r\nPath=D:\\BBS\\NODE" + std::to_string(node) + "\\")
          << c.source << " -> " << name;
    }
    // filesIn is compared as an ordered list, and the source was put in first: for NODE3.CFG the
    // list starts as 3, 1, 2, 4 and must become 1, 2, 3, 4.
    std::sort(files.begin(), files.end());
    // A number with leading zeros, which -z would keep, gets a note.
    const std::string zeros =
        c.source.find("00") != std::string::npos
            ? "Note: " + c.source + "'s number has leading zeros; -z keeps their width.\n"
            : "";
    // The note on leading zeros belongs between the lines about reading and the first "Wrote"
    // line.
    EXPECT_EQ(r.out, kBanner + summary(c.source, kTmpl, c.count) + readLines(c.source) + zeros +
                         wrote + kDone);
    EXPECT_EQ(r.err, "") << c.source;
    EXPECT_EQ(r.status, 0) << c.source;
    EXPECT_EQ(readFile(dir / unblank(c.source)), source) << c.source;
    EXPECT_EQ(filesIn(dir.path), files) << c.source;
  }
}

}  // namespace

namespace {

// A door configuration as sysops keep them: the drop-file path is the line
// that names the node.
std::vector<std::string> doorLines(const std::string& node) {
  // Only the DropFile line uses node. Other lines hold digits as well, such as ComPort=1 and the 1
  // in DORINFO1.DEF, and the test below relies on their staying as they are.
  std::vector<std::string> lines = {
      "; Legend of the Marsh - door configuration", "[General]",
      "BBSName=Harbour Lights BBS", "SysopName=Mara Quill", "SysopFirst=Mara",
      "SysopLast=Quill", "RegKey=0000-0000-0000", "", "[Paths]",
      "DoorDir=C:\\DOORS\\MARSH", "DataDir=C:\\DOORS\\MARSH\\DATA",
      "LogFile=C:\\DOORS\\MARSH\\MARSH.LOG", "ScoreFile=C:\\DOORS\\MARSH\\SCORES.ANS",
      "DropFile=C:\\BBS\\NODE" + node + "\\DORINFO1.DEF", "", "[Comm]", "ComPort=1",
      "BaudRate=38400", "Locked=Yes", "FossilDriver=Yes", "IRQ=4", "BaseAddress=3F8",
      "", "[Play]", "TurnsPerDay=25", "MaxTime=60", "InactivityTimeout=5",
      "ANSI=Auto", "Sound=No", "HallOfFameSize=10", "DeleteInactiveDays=30",
      "; end of file"};
  return lines;
}

// Puts the break between lines and none after the last: "a" and "b" with CR LF give "a\r\nb". A
// caller that wants a final break adds it.
std::string joined(const std::vector<std::string>& lines, const std::string& brk) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? brk : "") + lines[i];
  return text;
}

// The source ends in a line break and the expected node files do not, since the program drops the
// final one.
TEST(Run, DoorConfigurationChangesOnlyItsDropFileLine) {
  ScratchDir dir;
  writeFile(dir / "MARSH1.CFG", joined(doorLines("1"), "\r\n") + "\r\n");
  const RunResult r = runBinary(dir.path, {"MARSH1.CFG", "C:\\BBS\\NODE", "4"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The loop variable is a std::string because the file name below is put together with +.
  for (const std::string node : {"2", "3", "4"})
    EXPECT_EQ(readFile(dir / ("MARSH" + node + ".CFG")), joined(doorLines(node), "\r\n"))
        << "node " << node;
}

TEST(Run, LinesAreCopiedWholeAsDosText) {
  const std::string longLine(100000, 'L');
  const std::string odd("\x01\x7f\x80\xff", 4);
  struct Case { std::string what, source, node2; };
  const Case cases[] = {
      {"one line", "D:\\BBS\\NODE1", "D:\\BBS\\NODE2"},
      {"three lines, CR LF at the end", "a\r\nD:\\BBS\\NODE1\r\nc\r\n",
       "a\r\nD:\\BBS\\NODE2\r\nc"},
      {"LF line breaks", "a\nD:\\BBS\\NODE1\nc\n", "a\r\nD:\\BBS\\NODE2\r\nc"},
      {"empty last line", "D:\\BBS\\NODE1\r\n\r\n", "D:\\BBS\\NODE2\r\n"},
      {"CR and Ctrl-Z dropped", "a\rb\r\nD:\\BBS\\NODE1\r\n\x1a", "ab\r\nD:\\BBS\\NODE2"},
      {"long lines and odd bytes kept",
       longLine + "\r\n" + odd + "D:\\BBS\\NODE1" + odd + "\r\n" + longLine,
       longLine + "\r\n" + odd + "D:\\BBS\\NODE2" + odd + "\r\n" + longLine},
      {"only the last template line changes", "D:\\BBS\\NODE1\r\nD:\\BBS\\NODE1\\X",
       "D:\\BBS\\NODE1\r\nD:\\BBS\\NODE2\\X"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir / "NODE1.CFG", c.source);
    const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "2"});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(readFile(dir / "NODE2.CFG"), c.node2) << c.what;
  }
}

// Long stretches go out from the held text itself, short ones and the
// values through the chunk, many pieces to a write: every byte in its place.
TEST(Run, ManyPlacesBetweenLongStretchesAreWrittenInOrder) {
  std::string node1, node3;
  for (std::size_t i = 0; i < 150; ++i) {
    // Stretches on either side of 64 KiB, and short ones between them.
    const std::size_t size = i % 3 == 0 ? 65536 + i : i % 3 == 1 ? 65535 - i : 7;
    // The letter changes with each stretch, so two neighbours written in the wrong order would
    // show.
    const std::string stretch(size, static_cast<char>('a' + i % 26));
    node1 += stretch + "\r\nD:\\BBS\\NODE1\r\n";
    node3 += stretch + "\r\nD:\\BBS\\NODE3\r\n";
  }
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", node1);
  // -a is already among the arguments, so the second round repeats it to no effect and differs
  // from the first only in leaving out --no-sync.
  for (const char* sync : {"--no-sync", "-a"}) {
    const RunResult r = runBinary(dir.path, {"-a", "-k", sync, "NODE1.CFG", kTmpl, "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "NODE3.CFG"), node3) << sync;
    // Runs with -c over the files that the run before has just written, and must end with status
    // 0.
    const RunResult c = runBinary(dir.path, {"-c", "-a", "-k", "NODE1.CFG", kTmpl, "3"});
    EXPECT_EQ(c.status, 0) << c.out;
  }
}

// The second name shows how the file is replaced: writing into the old file would change
// OTHER.NAME as well, while a new file put in its place leaves it alone.
TEST(Run, ExistingNodeFileIsReplacedWithItsModeKept) {
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", "D:\\BBS\\NODE1");
  // Longer than the new text, so any old bytes left behind it would show.
  writeFile(dir / "NODE2.CFG", std::string(5000, 'o'));
  // Set outright, so the umask of the test has no say in the mode.
  fs::permissions(dir / "NODE2.CFG", fs::perms(0640));
  fs::create_hard_link(dir / "NODE2.CFG", dir / "OTHER.NAME");
  struct stat before {};
  ASSERT_EQ(stat((dir / "NODE2.CFG").c_str(), &before), 0);

  const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir / "NODE2.CFG"), "D:\\BBS\\NODE2");
  struct stat after {};
  ASSERT_EQ(stat((dir / "NODE2.CFG").c_str(), &after), 0);
  // A new file in the old one's place: the old one's other name keeps it.
  EXPECT_NE(after.st_ino, before.st_ino);
  // The mask takes off the file type and leaves the permission bits with setuid, setgid and
  // sticky.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(dir / "OTHER.NAME"), std::string(5000, 'o'));
  EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"NODE1.CFG", "NODE2.CFG", "OTHER.NAME"}));
}

// A node file that cannot be opened: the warning between the right "Wrote"
// lines on one pipe, status 4, and the other nodes whole.
TEST(Run, FailedNodeFileIsReportedAndTheOthersWritten) {
  // Twice this goes into each file, more than 6 MiB, and the 17 extra bytes keep it off any round
  // block size.
  const std::string bulk(3 * 1024 * 1024 + 17, 'b');
  const std::string source = bulk + "\r\nD:\\BBS\\NODE1\r\n" + bulk;
  const auto nodeFile = [&](const std::string& node) {
    return bulk + "\r\nD:\\BBS\\NODE" + node + "\r\n" + bulk;
  };
  struct Case {
    std::string what, reason;
    // Puts the obstacle at the path of NODE2.CFG. It must return void, as ASSERT_EQ can only be
    // used in such a function.
    std::function<void(const fs::path&)> prepare;
  };
  const Case cases[] = {
      {"directory", "A folder has that name", [](const fs::path& p) { fs::create_directory(p); }},
      {"read-only file", "The file is read-only",
       [](const fs::path& p) {
         writeFile(p, "kept as it is");
         fs::permissions(p, fs::perms(0444));
       }},
      {"FIFO", "Not a regular file",
       [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir / "NODE1.CFG", source);
    c.prepare(dir / "NODE2.CFG");
    // On one pipe the order of the warning and the "Wrote" lines can be checked; with two channels
    // it would be lost.
    const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "4"}, /*merged=*/true);
    // Nodes 2, 3 and 4 are due and node 2 fails, hence 1 of 3 in notWritten.
    EXPECT_EQ(r.out, kBanner + summary("NODE1.CFG", kTmpl, "4") + readLines("NODE1.CFG") +
                         "Warning: Unable to open NODE2.CFG for writing!\n"
                         "Reason: " + c.reason + "\n"
                         "Wrote NODE3.CFG\nWrote NODE4.CFG\n" + notWritten(1, 3) + kDone)
        << c.what;
    EXPECT_EQ(r.status, 4) << c.what;
    EXPECT_EQ(readFile(dir / "NODE3.CFG"), nodeFile("3")) << c.what;
    EXPECT_EQ(readFile(dir / "NODE4.CFG"), nodeFile("4")) << c.what;
    // The refused file must keep both its text and its mode.
    if (c.what == "read-only file") {
      EXPECT_EQ(readFile(dir / "NODE2.CFG"), "kept as it is");
      EXPECT_EQ(fs::status(dir / "NODE2.CFG").permissions(), fs::perms(0444));
    }
  }
}

// With several templates each marks one number of its own, and all other numbers stay, even on the
// same line. The expected texts lack the line break that ends door, as the program drops it.
TEST(Run, EveryTemplateMarksItsOwnNumber) {
  // A door's folder line and its "Node 1" line, and a multitasker's COM port.
  const std::string door = "BBSName=Harbour Lights\r\nNode 1\r\nPath=C:\\BBS\\NODE1\\\r\n"
                           "Port=COM1 Node1 c:\\bbs\\node1\r\n";
  struct Case {
    std::vector<std::string> args;
    std::string node2, err;
    int status;
  };
  // "c:\bbs\node" marks the last line, where it stands exactly so, and not the Path line.
  // "PORT=com" stands nowhere exactly, so it matches "Port=COM1". "Path=" is found, but a C
  // follows it instead of a number. "bbs\node" and "c:\bbs\node" end before the same digit, which
  // is refused.
  const Case cases[] = {
      {{"-t", "Node ", "DOOR1.CFG", "C:\\BBS\\NODE", "2"},
       "BBSName=Harbour Lights\r\nNode 2\r\nPath=C:\\BBS\\NODE2\\\r\n"
       "Port=COM1 Node1 c:\\bbs\\node1", "", 0},
      {{"-t", "Node ", "-t", "COM", "DOOR1.CFG", "C:\\BBS\\NODE", "2"},
       "BBSName=Harbour Lights\r\nNode 2\r\nPath=C:\\BBS\\NODE2\\\r\n"
       "Port=COM2 Node1 c:\\bbs\\node1", "", 0},
      // Two templates in one line, at different places.
      {{"-t", "COM", "-t", " Node", "DOOR1.CFG", "C:\\BBS\\NODE", "2"},
       "BBSName=Harbour Lights\r\nNode 1\r\nPath=C:\\BBS\\NODE2\\\r\n"
       "Port=COM2 Node2 c:\\bbs\\node1", "", 0},
      // The exact spelling wins; another case is taken only when it is not
      // found, and the line keeps its own spelling.
      {{"DOOR1.CFG", "c:\\bbs\\node", "2"},
       "BBSName=Harbour Lights\r\nNode 1\r\nPath=C:\\BBS\\NODE1\\\r\n"
       "Port=COM1 Node1 c:\\bbs\\node2", "", 0},
      {{"DOOR1.CFG", "C:\\BBS\\NODE1 ", "2"}, "",
       "Error: The node path template was not found in the file!\n", 5},
      {{"DOOR1.CFG", "PORT=com", "2"},
       "BBSName=Harbour Lights\r\nNode 1\r\nPath=C:\\BBS\\NODE1\\\r\n"
       "Port=COM2 Node1 c:\\bbs\\node1", "", 0},
      // Rule errors name the first template that fails.
      {{"-t", "LPT", "-t", "Path=", "DOOR1.CFG", "C:\\BBS\\NODE", "2"}, "",
       "Error: The node path template was not found in the file!\nSpecified: LPT\n", 5},
      {{"-t", "COM", "-t", "Path=", "DOOR1.CFG", "C:\\BBS\\NODE", "2"}, "",
       "Error: No node number follows the node path template in the file!\nSpecified: Path=\n", 5},
      {{"-t", "bbs\\node", "DOOR1.CFG", "c:\\bbs\\node", "2"}, "",
       "Error: Two node path templates mark the same node number!\nSpecified: bbs\\node\n", 5},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir / "DOOR1.CFG", door);
    const RunResult r = runBinary(dir.path, c.args);
    std::string what;
    // The brackets make blanks at the end of an argument visible, as in [Node ].
    for (const std::string& arg : c.args) what += "[" + arg + "]";
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    // Cases that succeed are checked by the node file and an empty standard error; those below by
    // the message and by the folder, which must hold nothing but the source.
    if (c.status == 0) {
      EXPECT_EQ(r.err, "") << what;
      EXPECT_EQ(readFile(dir / "DOOR2.CFG"), c.node2) << what;
      continue;
    }
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(filesIn(dir.path), std::vector<std::string>{"DOOR1.CFG"}) << what;
  }
}

// 32767 is the highest count accepted and also the largest signed 16-bit value, which a counter of
// that width could never pass to end its loop.
TEST(Run, LargestNodeCountEnds) {
  ScratchDir dir;
  writeFile(dir / "N1", "D:\\BBS\\NODE1");
  const RunResult r = runBinary(dir.path, {"N1", kTmpl, "32767"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string tail = "Wrote N32766\nWrote N32767\n" + kDone;
  // Must stop the test here: with shorter output the subtraction below would wrap around and
  // substr would throw.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(readFile(dir / "N32767"), "D:\\BBS\\NODE32767");
  // The source N1 and the 32766 files written for nodes 2 to 32767.
  EXPECT_EQ(filesIn(dir.path).size(), 32767u);
}

}  // namespace
