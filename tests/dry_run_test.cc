// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Dry runs (-n) of the binary: each shows the lines that change and what a
// real run on the same files would write or refuse, and changes nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include "expected_output.h"
#include "run_binary.h"
#include "snapshot.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// What a dry run prints where a real run prints its "Wrote" lines and
// "Done.": the changed lines first, then "Would write" for each node file.
std::string asDryRun(const std::string& real, const std::string& changedLines) {
  // The changed lines come after "-----" and the notes that follow it.
  std::istringstream in(real);
  std::string out;
  bool due = false;
  for (std::string line; std::getline(in, line);) {
    if (due && line.rfind("Note: ", 0) != 0) {
      out += changedLines;
      due = false;
    }
    if (line.rfind("Wrote ", 0) == 0) line = "Would write " + line.substr(6);
    if (line == "Done.") line = "Dry run: nothing was written.";
    out += line + "\n";
    due = due || line == "-----";
  }
  return out;
}

TEST(DryRun, ShowsWhatARealRunDoesAndChangesNothing) {
  const std::string door = "[Door]\r\nNode 1\r\nPath=D:\\BBS\\NODE1\\ Log=D:\\BBS\\NODE1.LOG\r\n";
  const auto writeDoor = [&](const fs::path& d) { writeFile(d / "NODE1.CFG", door); };
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::function<void(const fs::path&)> prepare;
    std::string changedLines;  // as the dry run shows them
  };
  // The changed line, then as the first and the last node get it.
  const auto path = [](const std::string& last) {
    std::string lines = "Line 3: Path=D:\\BBS\\NODE1\\ Log=D:\\BBS\\NODE1.LOG\n";
    for (const std::string& node : {std::string("2"), last})
      if (!node.empty()) lines += "  node " + node + ": Path=D:\\BBS\\NODE" + node + "\\ Log=D:\\BBS\\NODE1.LOG\n";
    return lines;
  };
  const std::string kPath = path("3");
  const Case cases[] = {
      {"new node files", {"NODE1.CFG", kTmpl, "3"}, writeDoor, kPath},
      {"two templates, two lines", {"-t", "Node ", "NODE1.CFG", kTmpl, "3"}, writeDoor,
       "Line 2: Node 1\n  node 2: Node 2\n  node 3: Node 3\n" + kPath},
      {"two templates, one line", {"-t", "Log=D:\\BBS\\NODE", "NODE1.CFG", kTmpl, "3"},
       writeDoor,
       "Line 3: Path=D:\\BBS\\NODE1\\ Log=D:\\BBS\\NODE1.LOG\n"
       "  node 2: Path=D:\\BBS\\NODE2\\ Log=D:\\BBS\\NODE2.LOG\n"
       "  node 3: Path=D:\\BBS\\NODE3\\ Log=D:\\BBS\\NODE3.LOG\n"},
      {"node files that exist", {"NODE1.CFG", kTmpl, "3"},
       [&](const fs::path& d) {
         writeDoor(d);
         writeFile(d / "NODE2.CFG", "old");
         fs::permissions(d / "NODE2.CFG", fs::perms(0640));
       },
       kPath},
      {"refused node files", {"NODE1.CFG", kTmpl, "7"},
       [&](const fs::path& d) {
         writeDoor(d);
         fs::create_hard_link(d / "NODE1.CFG", d / "NODE2.CFG");
         writeFile(d / "NODE3.CFG", "locked");
         fs::permissions(d / "NODE3.CFG", fs::perms(0444));
         fs::create_directory(d / "NODE4.CFG");
         mkfifo((d / "NODE5.CFG").c_str(), 0644);
         fs::create_symlink("NODE3.CFG", d / "NODE6.CFG");
         fs::create_symlink("NODE1.CFG", d / "NODE7.CFG");
       },
       path("7")},
      {"a missing node folder", {"node1/DOOR.CFG", kTmpl, "3"},
       [&](const fs::path& d) {
         fs::create_directory(d / "node1");
         fs::create_directory(d / "node3");
         writeFile(d / "node1" / "DOOR.CFG", door);
       },
       kPath},
      {"a folder that may not be written", {"node1/DOOR.CFG", kTmpl, "2"},
       [&](const fs::path& d) {
         fs::create_directory(d / "node1");
         fs::create_directory(d / "node2");
         fs::permissions(d / "node2", fs::perms(0555));
         writeFile(d / "node1" / "DOOR.CFG", door);
       },
       path("")},
      {"a template with no number", {"NODE1.CFG", "[Door]", "3"}, writeDoor, ""},
      {"a template missing", {"NODE1.CFG", "C:\\BBS\\NODE", "3"}, writeDoor, ""},
  };
  for (const Case& c : cases) {
    if (c.what == "a folder that may not be written" && geteuid() == 0) continue;  // root may
    ScratchDir dry, real;
    c.prepare(dry.path);
    c.prepare(real.path);
    const std::string before = snapshot(dry.path, c.args[c.args.size() - 3]);
    // Either spelling, before or after the other options.
    std::vector<std::string> dryArgs = c.args;
    const bool afterT = dryArgs[0] == "-t";
    dryArgs.insert(dryArgs.begin() + (afterT ? 2 : 0), afterT ? "-n" : "--dry-run");
    const RunResult d = runBinary(dry.path, dryArgs);
    const RunResult r = runBinary(real.path, c.args);

    EXPECT_EQ(d.status, r.status) << c.what;
    // The same warnings; the count at the end says "would not be".
    EXPECT_EQ(d.err, std::regex_replace(r.err, std::regex("were not written"), "would not be written"))
        << c.what;
    EXPECT_EQ(d.out, asDryRun(r.out, c.changedLines)) << c.what;
    EXPECT_EQ(snapshot(dry.path, c.args[c.args.size() - 3]), before) << c.what;
  }
}

}  // namespace
