// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Every command that README.md, examples/README.md and the man page show is
// run, as typed, on the bundled files, and does what the documents say: its
// status and node 3's file. A command a document gains without a row here
// fails, and so does a row no document shows any more.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "batches.h"
#include "platform.h"
#include "run_binary.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = CFGFAN_SOURCE_DIR;

// The README's own NODE1.CFG ("A whole run"), for the commands that name it.
constexpr char kWholeRun[] = "whole run";
constexpr char kWholeRunFile[] = "[Door]\r\nD:\\BBS\\NODE1\r\nTimeLimit=60";

struct Documented {
  std::string command;  // as the document shows it, without a prompt
  std::string scene;    // the examples/ folder it runs in, or kWholeRun
  bool dosPrompt;       // typed at a DOS prompt or in a batch file: split at blanks
  int status;
  bool writes = true;   // false for a dry run: no node file is made
};

const Documented kDocumented[] = {
    {"cfgfan NODE1.CFG D:\\BBS\\NODE 4", kWholeRun, true, 0},
    {"cfgfan NODE1.CFG 'D:\\BBS\\NODE' 4", kWholeRun, false, 0},
    {"cfgfan.exe MARSH1.CFG C:\\BBS\\NODE 8", "key-value", true, 0},
    {"cfgfan MARSH1.CFG 'C:\\BBS\\NODE' 4", "key-value", false, 0},
    {"cfgfan -n MARSH1.CFG 'C:\\BBS\\NODE' 4", "key-value", false, 0, false},
    {"cfgfan DOOR1.CFG 'C:\\BBS\\NODE' 4", "path-per-line", false, 0},
    {"cfgfan BRE1.CFG 'D:\\DOORS\\BRE\\NODE' 4", "mid-path", false, 0},
    {"cfgfan -t 'Node ' HOLLOW1.CFG 'C:\\BBS\\NODE' 4", "toolkit", false, 0},
    {"cfgfan -o setup.1 SETUP.SR 'C:\\BBS\\NODE' 4", "master", false, 0},
    {"cfgfan -z GAME001.CFG 'SXDOOR.' 4", "zero-padded", false, 0},
    {"cfgfan -k -a TIDE1.CFG /sbbs/node 4", "unix-breaks", false, 0},
    {"cfgfan -l KMAIL1.CNF 'C:\\KWORK1,C:\\KWORK2,D:\\KWORK3,D:\\KWORK4' 4", "lists", false, 0},
    {"cfgfan -l KMAIL1.CNF 'C:\\PCB\\KWORK,C:\\PCB2\\KWORK,D:\\PCB3\\KWORK,D:\\PCB4\\KWORK' 4", "pcboard",
     false, 0},
    {"cfgfan -b -k -t '-v ' -t '-p ' tcpser1.conf 'program:tcpser' 9", "counting-up", false, 0},
    {"cfgfan -b -t 'SerialPort ' -l -t 'PortAddress 3F8,PortAddress 2F8,PortAddress 3E8,PortAddress 2E8' "
     "DOOR1.CFG 'C:\\BBS\\NODE' 4",
     "serial-port", false, 0},
    {"cfgfan -x -z -k door1.cfg '/opt/maximus/run/tmp/node' 12", "hexadecimal", false, 0},
    {"cfgfan -d letters -t DORINFO NODE1.CTL 'C:\\BBS\\NODE' 12", "letters", false, 0},
    {"cfgfan -a -p NODE1/NODE1.DAT 'C:\\BBS\\NODE' 4", "numbered-folders", false, 0},
    {"cfgfan -m -a -p NODE1/NODE1.DAT 'C:\\BBS\\NODE' 6", "numbered-folders", false, 0},
    {"cfgfan -c MARSH1.CFG 'C:\\BBS\\NODE' 4", "key-value", false, 6, false},
    {"/usr/local/bin/cfgfan -q -u /bbs/doors/marsh/MARSH1.CFG 'C:\\BBS\\NODE' 4", "key-value", false, 0},
    {"/usr/local/bin/cfgfan -q -u -e 4 /bbs/doors/marsh/MARSH1.CFG 'C:\\BBS\\NODE' 4", "key-value", false, 0},
    {"cfgfan.exe -q -c MARSH1.CFG C:\\BBS\\NODE 8", "key-value", true, 6, false},
};

// A command as a document shows it, and whether it is typed at a DOS or
// Windows prompt (or stands in a batch file), where no shell takes its
// backslashes.
struct Shown {
  std::string command;
  bool dosPrompt;
  bool operator<(const Shown& other) const {
    return std::tie(command, dosPrompt) < std::tie(other.command, other.dosPrompt);
  }
};

// The command of a line: after a "$ " prompt, a DOS prompt ("C:\BBS> ") or
// a crontab line's five times, or the line itself; "" for a line that runs
// no cfgfan. cfgfan.exe is always DOS's or Windows'.
Shown commandOf(const std::string& line) {
  static const std::regex command(
      "^((\\$ )|([A-Z]:\\\\[^>]*> )|([0-9*,/-]+ [0-9*,/-]+ [0-9*,/-]+ [0-9*,/-]+ [0-9*,/-]+ +))?"
      "(((/[a-z]+)+/)?cfgfan(\\.exe)? .*)$");
  std::smatch m;
  if (!std::regex_match(line, m, command) || m[5].str().find(" [options]") != std::string::npos) return {};
  return {m[5], m[3].matched || m[8].matched};
}

// The commands a Markdown file shows in its code blocks (indented lines).
std::vector<Shown> markdownCommands(const fs::path& file) {
  std::vector<Shown> commands;
  std::istringstream in(readFile(file));
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 4, "    ") != 0) continue;
    if (const Shown shown = commandOf(line.substr(line.find_first_not_of(' '))); !shown.command.empty())
      commands.push_back(shown);
  }
  return commands;
}

// The commands the man page shows in its examples (.nf blocks), with its
// escapes for a quote, a backslash and a minus undone.
std::vector<Shown> manPageCommands(const fs::path& file) {
  std::vector<Shown> commands;
  std::istringstream in(readFile(file));
  bool block = false;
  for (std::string line; std::getline(in, line);) {
    if (line == ".nf" || line == ".fi") block = line == ".nf";
    if (!block) continue;
    line = std::regex_replace(line, std::regex("\\\\\\(aq"), "'");
    line = std::regex_replace(line, std::regex("\\\\-"), "-");
    line = std::regex_replace(line, std::regex("\\\\e"), "\\");
    if (const Shown shown = commandOf(line); !shown.command.empty()) commands.push_back(shown);
  }
  return commands;
}

// Lays out a scene: the example folder's files (not its expected/), or the
// README's NODE1.CFG. Returns node 3's file as it must be written, by name.
std::pair<std::string, std::string> layScene(const Documented& d, const fs::path& dir) {
  if (d.scene == kWholeRun) {
    writeFile(dir / "NODE1.CFG", kWholeRunFile);
    return {"NODE3.CFG", "[Door]\r\nD:\\BBS\\NODE3\r\nTimeLimit=60"};
  }
  // The example's files and folders, but for expected/, which holds node
  // 3's file where the run puts it (in a folder of its own with -p).
  const fs::path example = kSource / "examples" / d.scene;
  for (const auto& entry : fs::directory_iterator(example))
    if (entry.path().filename() != "expected") fs::copy(entry.path(), dir / entry.path().filename(), fs::copy_options::recursive);
  for (const auto& entry : fs::recursive_directory_iterator(example / "expected"))
    if (entry.is_regular_file())
      return {fs::relative(entry.path(), example / "expected").string(), readFile(entry.path())};
  return {};
}

// Runs a command as a POSIX shell would, with cfgfan on the PATH, in `dir`.
// The places a crontab line names are the test's own: the program where it
// was built, the door's folder the scene's.
int runInShell(std::string command, const fs::path& dir, const fs::path& bin) {
  command = std::regex_replace(command, std::regex("/usr/local/bin/cfgfan"), "cfgfan");
  command = std::regex_replace(command, std::regex("/bbs/doors/[a-z]+/"), dir.string() + "/");
  const std::string line = "cd '" + dir.string() + "' && export PATH='" + bin.string() +
                           "':\"$PATH\" && { " + command + "; } >/dev/null 2>&1 </dev/null";
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Examples, EveryDocumentedCommandDoesWhatTheDocumentsSay) {
  // Each command as it is shown: one shown for a shell runs in a shell.
  std::set<Shown> shown;
  for (const char* file : {"README.md", "examples/README.md"})
    for (const Shown& c : markdownCommands(kSource / file)) shown.insert(c);
  for (const Shown& c : manPageCommands(kSource / "doc" / "cfgfan.1.in")) shown.insert(c);
  ASSERT_GE(shown.size(), 8u) << "the documents' commands were not found";

  std::set<Shown> known;
  for (const Documented& d : kDocumented) known.insert({d.command, d.dosPrompt});
  for (const Shown& c : shown)
    EXPECT_TRUE(known.count(c)) << "no test runs: " << c.command << (c.dosPrompt ? " (at a DOS prompt)" : "");
  for (const Shown& c : known)
    EXPECT_TRUE(shown.count(c)) << "no document shows: " << c.command << (c.dosPrompt ? " (at a DOS prompt)" : "");

  ScratchDir bin;
  fs::create_symlink(CFGFAN_BINARY, bin / "cfgfan");
  for (const Documented& d : kDocumented) {
    ScratchDir dir;
    const auto [node3, expected] = layScene(d, dir.path);
    const std::vector<std::string> before = filesIn(dir.path);
    int status = -1;
    if (d.dosPrompt) {
      // The program's name, then words split at blanks as the DOS prompt
      // does, which takes a redirection (>NUL) for itself.
      std::vector<std::string> args;
      std::istringstream words(d.command);
      for (std::string word; words >> word;)
        if (word[0] != '>') args.push_back(word);
      args.erase(args.begin());
      status = runBinary(dir.path, args).status;
    } else {
      status = runInShell(d.command, dir.path, bin.path);
    }
    EXPECT_EQ(status, d.status) << d.command;
    if (d.writes)
      EXPECT_EQ(readFile(dir / node3), expected) << d.command;
    else
      EXPECT_EQ(filesIn(dir.path), before) << d.command;
  }
}

// The batch size the documents give is the program's own.
TEST(Examples, TheBatchSizeTheDocumentsGiveIsTheProgramsOwn) {
  const std::regex batches("batches\\s+of\\s+up\\s+to\\s+([0-9]+)");
  for (const char* file : {"README.md", "doc/cfgfan.1.in"}) {
    const std::string text = readFile(kSource / file);
    int found = 0;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), batches); m != std::sregex_iterator(); ++m, ++found)
      EXPECT_EQ((*m)[1].str(), std::to_string(kBatchFiles)) << file;
    EXPECT_GT(found, 0) << file << " no longer gives the batch size";
  }
}

}  // namespace
