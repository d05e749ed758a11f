// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Whole runs in-process, with the console streams passed in.
#include "driver.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "expected_output.h"
#include "test_support.h"

namespace {

// Runs the whole program inside the test process and compares both console streams and the exit
// status with exact expected texts. A run passes through options, argument count, node count,
// templates, summary and file reading in stages, so how far the output got shows which stage ended
// it: the banner alone, the banner with the summary, or these with the lines about the file read.
// Refused arguments give status 1, a bad node count 2, a file that cannot be opened 3 and a
// missing template 5. Tests that need files name them by their path in a scratch folder.
struct InProcessRun {
  std::string out, err;
  int status;
};

// A string stream cannot be asked whether it is a terminal, so the caller says so. The two streams
// are captured apart, which means the order between a line on out and one on err is not seen here.
InProcessRun run(const std::vector<std::string>& args, bool terminal = false) {
  std::ostringstream out, err;
  const int status = runCfgfan(args, out, err, terminal);
  return {out.str(), err.str(), status};
}

// Control bytes are shown in caret form: ESC becomes ^[, BEL ^G and DEL ^?. The byte 0x9b is 0x80
// above ESC and becomes M-^[. The tab and 0xb0 pass unchanged, so the rule does not touch all
// bytes above 0x7f.
TEST(Driver, AShownLinesControlBytesAreVisibleOnATerminal) {
  // A title, a clear screen, OSC 52 (the clipboard), DEL and a C1 CSI.
  ScratchDir dir;
  const std::string line = "D:\\BBS\\NODE1 \x1b]0;owned\x07\x1b[2J\x1b]52;c;eA==\x07\x7f\x9b\t\xb0";
  writeFile(dir / "NODE1.CFG", line);
  const std::string name = (dir / "NODE1.CFG").string();
  const InProcessRun terminal = run({"-n", name, kTmpl, "2"}, true);
  EXPECT_NE(terminal.out.find("Line 1: D:\\BBS\\NODE1 ^[]0;owned^G^[[2J^[]52;c;eA==^G^?M-^[\t\xb0\n"),
            std::string::npos)
      << terminal.out;
  // This covers the whole output, not just the shown line: no raw ESC may reach a terminal from
  // anywhere.
  EXPECT_EQ(terminal.out.find('\x1b'), std::string::npos);
  // To a file or a pipe, the bytes as they are.
  const InProcessRun file = run({"-n", name, kTmpl, "2"});
  EXPECT_NE(file.out.find("Line 1: " + line + "\n"), std::string::npos) << file.out;
}

TEST(Driver, EachModeDoesWhatItSaysAndNothingElse) {
  // Node 2 in step, node 3 drifted: what each mode says (quiet: only what
  // is written or differs) and writes.
  struct Case {
    std::vector<std::string> options;
    std::string out;
    int status;
    bool writes3;  // node 3's file gets its new bytes
  };
  const std::string check = "Differs N3 at line 1\n\nCheck: 1 of 2 node files are not in step.\n";
  const Case cases[] = {
      {{}, "Wrote N2\nWrote N3\n", 0, true},
      {{"-u"}, "Wrote N3\n", 0, true},
      {{"-c"}, check, 6, false},
      {{"-n"}, "Would write N2\nWould write N3\n", 0, false},
      {{"-n", "-u"}, "Would write N3\n", 0, false},
      // A check writes nothing already: -n adds nothing to it.
      {{"-n", "-c"}, check, 6, false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir / "NODE1.CFG", nodeText("1"));
    writeFile(dir / "NODE2.CFG", nodeText("2"));
    writeFile(dir / "NODE3.CFG", "drifted");
    std::vector<std::string> args = c.options;
    std::string what;
    for (const std::string& option : c.options) what += option + " ";
    for (const std::string& word : {std::string("-q"), (dir / "NODE1.CFG").string(), kTmpl, std::string("3")})
      args.push_back(word);
    const InProcessRun r = run(args);
    const std::string node = (dir / "NODE").string();
    EXPECT_EQ(r.out, std::regex_replace(c.out, std::regex("N([23])"), node + "$1.CFG")) << what;
    EXPECT_EQ(r.status, c.status) << what << r.err;
    EXPECT_EQ(readFile(dir / "NODE3.CFG") == nodeText("3"), c.writes3) << what;
    EXPECT_EQ(readFile(dir / "NODE2.CFG"), nodeText("2")) << what;
  }
  const InProcessRun both = run({"-c", "-u", "NODE1.CFG", kTmpl, "3"});
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.err.rfind("ERROR: Options -c and -u cannot be used together.\n", 0), 0u) << both.err;
}

// The option ends the run successfully without the three arguments. The version comes from a
// macro, so a new version needs no change here.
TEST(Driver, VersionShowsTheBannerThenTheProgramsVersion) {
  const InProcessRun r = run({"--version"});
  EXPECT_EQ(r.out, kBanner + "cfgfan " + CFGFAN_PROJECT_VERSION + "\n"
                   "Copyright (C) 2026 the cfgfan authors\n"
                   "License: MIT <https://opensource.org/licenses/MIT>\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// The usage text itself supplies the options to try, so an option that is listed but not read
// fails here without a second list to maintain.
TEST(Driver, TheUsageNamesEveryOptionTheProgramReads) {
  const std::string& usage = usageText();
  // The lines it has always begun with, which scripts and sysops know.
  EXPECT_EQ(usage.rfind("Usage:\n"
                        "cfgfan <config filename> <node path template> <total number of nodes>\n"
                        "\n"
                        "The config filename is assumed to have a number in it (i.e.,\n"
                        "NODE1.CFG), and the node path template is assumed to have\n"
                        "the node number at the end (i.e., \"D:\\BBS\\NODE1\").\n\n",
                        0),
            0u);
  EXPECT_NE(usage.find("\n  --               end of the options\n"
                       "  Options come before the three arguments.\n"),
            std::string::npos);
  // Every spelling of every option it shows is one the program reads: given
  // before three arguments, none is an unknown option.
  std::istringstream lines(usage);
  int options = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    // Group 1 takes all spellings of an option line, such as "-n, --dry-run", and group 5 the
    // argument in angle brackets, if there is one. At least two blanks must part them from the
    // description; lines of another shape are skipped.
    if (!std::regex_match(line, m, std::regex("  ((-[-a-z]+|/\\?)(, (--[a-z-]+|/\\?))*)( <[a-z]+>)? {2,}\\S.*")))
      continue;
    const bool takesArgument = m[5].matched;
    std::istringstream spellings(m[1].str());
    for (std::string spelling; std::getline(spellings, spelling, ',');) {
      // Splitting at the comma leaves the blank that followed it: "-h, --help" gives "-h" and "
      // --help".
      if (spelling[0] == ' ') spelling.erase(0, 1);
      // This one ends the options and is not an option itself, so it is neither tried nor counted.
      if (spelling == "--") continue;
      std::vector<std::string> args = {spelling};
      // The value has a number in it, so it can serve as a node file name as well as a template.
      if (takesArgument) args.push_back("X1.CFG");
      args.insert(args.end(), {"NODE1.CFG", "D:\\BBS\\NODE", "2"});
      const InProcessRun r = run(args);
      // Only this message is ruled out; the run may well end with another error later.
      EXPECT_EQ(r.err.find("Unknown option"), std::string::npos) << spelling << ": " << r.err;
      ++options;
    }
  }
  // Without a lower bound the test would pass if the pattern matched no line at all.
  EXPECT_GE(options, 12) << usage;  // -t -a -o -z -k -n --dry-run --no-sync -h --help /? --version
}

// The same usage text goes to out as with --help, but here a hint goes to err and the status is 1
// instead of 0.
TEST(Driver, WrongArgumentCountShowsUsage) {
  const std::vector<std::vector<std::string>> calls = {
      {}, {"NODE1.CFG"}, {"NODE1.CFG", "D:\\BBS\\NODE"}};
  for (const auto& args : calls) {
    const InProcessRun r = run(args);
    EXPECT_EQ(r.out, kBanner + usageText()) << args.size() << " arguments";
    EXPECT_EQ(r.err, kTryHelp);
    EXPECT_EQ(r.status, 1);
  }
}

// Only the first surplus word is named, which is args[3] in each case. The message depends on its
// form: -n, --dry-run and /? are called misplaced options, while a lone dash and -5 count as plain
// surplus arguments.
TEST(Driver, AWordAfterTheThreeArgumentsIsNamed) {
  struct Case { std::vector<std::string> args; std::string err; int status; };
  const Case cases[] = {
      {{"MARSH1.CFG", "C:\\BBS\\NODE", "4", "-n"}, "ERROR: Options come before the three arguments: -n\n", 1},
      {{"MARSH1.CFG", "C:\\BBS\\NODE", "4", "--dry-run", "x"},
       "ERROR: Options come before the three arguments: --dry-run\n", 1},
      {{"MARSH1.CFG", "C:\\BBS\\NODE", "4", "/?"}, "ERROR: Options come before the three arguments: /?\n", 1},
      {{"MARSH1.CFG", "C:\\BBS\\NODE", "4", "extra"}, "ERROR: Too many arguments: extra\n", 1},
      {{"MARSH1.CFG", "C:\\BBS\\NODE", "4", "-"}, "ERROR: Too many arguments: -\n", 1},
      {{"MARSH1.CFG", "C:\\BBS\\NODE", "4", "-5"}, "ERROR: Too many arguments: -5\n", 1},
  };
  for (const Case& c : cases) {
    const InProcessRun r = run(c.args);
    EXPECT_EQ(r.out, kBanner) << c.args[3];
    EXPECT_EQ(r.err, c.err + kTryHelp) << c.args[3];
    EXPECT_EQ(r.status, c.status);
  }
  // An option where the count stands is no count of 0.
  const InProcessRun r = run({"A1.CFG", "T", "-n"});
  // An option in the count's place gets its own message, although other text without a number,
  // such as abc, is read as 0 and reported as too low.
  EXPECT_EQ(r.err, "ERROR: The total number of nodes must be a number.\nSpecified: -n\n");
  EXPECT_EQ(r.status, 2);
}

TEST(Driver, OptionsStandBeforeTheThreeArguments) {
  ScratchDir dir;
  // Reaching the "cannot open" error with status 3 proves that the arguments before it were
  // accepted.
  const std::string name = (dir / "NODE1.CFG").string();  // does not exist
  const std::string kEmpty = "ERROR: The node path template must not be empty.\n";
  struct Case { std::vector<std::string> args; std::string out, err; int status; };
  // In a group, the first letter that takes an argument uses up the rest of the word: -to is the
  // template "o", not -t with -o, and -zoDOOR1.CFG is -z with -o DOOR1.CFG. If nothing is left,
  // the next word is taken, as with -nt. An unknown letter is reported with its whole group, -ny.
  // Help wins over the arguments that follow it, and after "--" the word -x1 is a file name.
  const Case cases[] = {
      {{"--help"}, kBanner + usageText(), "", 0},
      {{"-h", "x"}, kBanner + usageText(), "", 0},
      {{"/?"}, kBanner + usageText(), "", 0},
      {{"-t", "C:\\X", "--help", name, kTmpl, "3"}, kBanner + usageText(), "", 0},
      {{"-t"}, kBanner, "ERROR: Option -t needs a node path template.\n" + kTryHelp, 1},
      {{"-y", name, kTmpl, "3"}, kBanner, "ERROR: Unknown option: -y\n" + kTryHelp, 1},
      {{"--dry", name, kTmpl, "3"}, kBanner, "ERROR: Unknown option: --dry\n" + kTryHelp, 1},
      {{"-t", "C:\\X", name, kTmpl}, kBanner + usageText(), kTryHelp, 1},
      {{"-t", "C:\\X"}, kBanner + usageText(), kTryHelp, 1},
      // Letters grouped, an option's argument attached.
      {{"-nt", "C:\\X"}, kBanner + usageText(), kTryHelp, 1},
      {{"-ny", name, kTmpl, "3"}, kBanner, "ERROR: Unknown option: -ny\n" + kTryHelp, 1},
      {{"-nt"}, kBanner, "ERROR: Option -t needs a node path template.\n" + kTryHelp, 1},
      {{"-o"}, kBanner, "ERROR: Option -o needs a node file name.\n" + kTryHelp, 1},
      {{"-nh"}, kBanner + usageText(), "", 0},
      {{"-tNode ", "-to", name, kTmpl, "2"},
       kBanner + summary(name, {kTmpl, "Node ", "o"}, "2"),
       cannotOpen(name), 3},
      {{"-zoDOOR1.CFG", name, kTmpl, "2"},
       kBanner + summary(name, {kTmpl}, "2", "DOOR1.CFG"),
       cannotOpen(name), 3},
      // After the options, a leading dash is part of a name or template.
      {{name, "-DC:\\BBS\\NODE", "3"}, kBanner + summary(name, "-DC:\\BBS\\NODE", "3"),
       cannotOpen(name), 3},
      {{"--", "-x1", kTmpl, "3"}, kBanner + summary("-x1", kTmpl, "3"), cannotOpen("-x1"), 3},
      {{"-", kTmpl, "3"}, kBanner,
       "ERROR: The configuration file name holds no node number; name the node files with -o.\n"
       "Specified: -\n", 1},
      {{name, kTmpl, "3", "-t"}, kBanner, "ERROR: Options come before the three arguments: -t\n" + kTryHelp, 1},
      // An empty template is refused after the count, before the file.
      {{name, "", "3"}, kBanner, kEmpty, 1},
      {{"-t", "", name, kTmpl, "3"}, kBanner, kEmpty, 1},
      {{name, "", "1"}, kBanner,
       "ERROR: The total number of nodes must be 2 or more.\nSpecified: 1\n", 2},
      // Every template in the summary, the positional one first.
      {{"-t", "Node ", "-t", "COM", name, kTmpl, "2"},
       kBanner + summary(name, {kTmpl, "Node ", "COM"}, "2"),
       cannotOpen(name), 3},
  };
  for (const Case& c : cases) {
    const InProcessRun r = run(c.args);
    std::string what;
    // The brackets keep empty arguments and trailing blanks visible in a failure message.
    for (const std::string& arg : c.args) what += "[" + arg + "]";
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.status, c.status) << what;
  }
}

// The accepted range is 2 to 32767, and text that does not begin with a number is read as 0. The
// value is checked at full width: cut to 16 bits, 65538 would become 2 and pass. The twenty-digit
// count stops at 9223372036854775807, the largest signed 64-bit value, rather than wrapping round.
TEST(Driver, NodeCountOutOfRange) {
  const std::string kLow = "ERROR: The total number of nodes must be 2 or more.\n";
  const std::string kHigh = "ERROR: The total number of nodes must be 32767 or less.\n";
  struct Case { std::string count, error, shown; };
  const Case cases[] = {
      {"1", kLow, "1"},          {"0", kLow, "0"},
      {"-3", kLow, "-3"},        {"abc", kLow, "0"},
      {"", kLow, "0"},           {"-", kLow, "0"},
      {"x3", kLow, "0"},         {"32768", kHigh, "32768"},
      {"65535", kHigh, "65535"}, {"65538", kHigh, "65538"},
      {"99999999999999999999", kHigh, "9223372036854775807"},
  };
  for (const Case& c : cases) {
    const InProcessRun r = run({"NODE1.CFG", "D:\\BBS\\NODE", c.count});
    // No summary follows the banner, so the count is refused before the plan is shown.
    EXPECT_EQ(r.out, kBanner) << c.count;
    EXPECT_EQ(r.err, c.error + "Specified: " + c.shown + "\n") << c.count;
    EXPECT_EQ(r.status, 2) << c.count;
  }
}

// Leading blanks, a plus sign and leading zeros are accepted, and the summary shows the value that
// was read, so "03" appears as 3. As the file does not exist, even the highest count, 32767,
// writes nothing.
TEST(Driver, CountIsReadUpToItsFirstNonDigit) {
  ScratchDir dir;
  const std::string name = (dir / "NODE1.CFG").string();  // does not exist
  struct Case { std::string count, shown; };
  const Case cases[] = {{"3x", "3"}, {"+4", "4"}, {" 4", "4"}, {"03", "3"},
                        {"2", "2"}, {"32767", "32767"}};
  for (const Case& c : cases) {
    const InProcessRun r = run({name, "D:\\BBS\\NODE", c.count});
    EXPECT_EQ(r.out, kBanner + summary(name, "D:\\BBS\\NODE", c.shown)) << c.count;
    EXPECT_EQ(r.err, cannotOpen(name));
    EXPECT_EQ(r.status, 3);
  }
}

TEST(Driver, TemplateNotFound) {
  ScratchDir dir;
  const std::string name = (dir / "NODE1.CFG").string();
  // Only the drive letter differs from the template, which is enough for no match, even without
  // regard to case.
  writeFile(name, "Path=C:\\BBS\\NODE1\r\n");
  const InProcessRun r = run({name, "D:\\BBS\\NODE", "4"});
  // The file is reported as read before the search fails, so this text is on out although the run
  // ends in an error.
  EXPECT_EQ(r.out, kBanner + summary(name, "D:\\BBS\\NODE", "4") + readLines(name));
  EXPECT_EQ(r.err, kTemplateMissing);
  EXPECT_EQ(r.status, 5);
  EXPECT_FALSE(std::filesystem::exists(dir / "NODE2.CFG"));
}

// The node number in the configuration file's name, 2, is the one passed over, so nodes 1 and 3
// are written. Their names keep the folder part of the name given.
TEST(Driver, WritesEveryOtherNode) {
  ScratchDir dir;
  const std::string name = (dir / "NODE2.CFG").string();
  writeFile(name, "top\r\nD:\\BBS\\NODE2\r\nend\r\n");
  const InProcessRun r = run({name, "D:\\BBS\\NODE", "3"});
  const std::string n1 = (dir / "NODE1.CFG").string(), n3 = (dir / "NODE3.CFG").string();
  EXPECT_EQ(r.out, kBanner + summary(name, "D:\\BBS\\NODE", "3") + readLines(name) +
                       "Wrote " + n1 + "\nWrote " + n3 + "\n" + kDone);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The source ends with a line break and the node files do not, as the last break is dropped when
  // the text is held.
  EXPECT_EQ(readFile(n1), "top\r\nD:\\BBS\\NODE1\r\nend");
  EXPECT_EQ(readFile(n3), "top\r\nD:\\BBS\\NODE3\r\nend");
}

}  // namespace
