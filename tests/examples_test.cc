// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The bundled examples do what examples/README.md says of them.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_binary.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(Examples, NodeThreeHoldsWhatTheReadmeSays) {
  struct Case {
    std::string folder, source;
    std::vector<std::string> templates;
    std::string node3;
    std::vector<std::string> options = {};
  };
  const Case cases[] = {
      {"path-per-line", "DOOR1.CFG", {"C:\\BBS\\NODE"}, "DOOR3.CFG"},
      {"key-value", "MARSH1.CFG", {"C:\\BBS\\NODE"}, "MARSH3.CFG"},
      {"mid-path", "BRE1.CFG", {"D:\\DOORS\\BRE\\NODE"}, "BRE3.CFG"},
      {"toolkit", "HOLLOW1.CFG", {"C:\\BBS\\NODE", "Node "}, "HOLLOW3.CFG"},
      {"master", "SETUP.SR", {"C:\\BBS\\NODE"}, "setup.3", {"-o", "setup.1"}},
      {"zero-padded", "GAME001.CFG", {"SXDOOR."}, "GAME003.CFG", {"-z"}},
      {"unix-breaks", "TIDE1.CFG", {"/sbbs/node"}, "TIDE3.CFG", {"-k", "-a"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const fs::path example = fs::path(CFGFAN_EXAMPLES) / c.folder;
    fs::copy_file(example / c.source, dir / c.source);
    std::vector<std::string> args = c.options;
    for (std::size_t i = 1; i < c.templates.size(); ++i) args.insert(args.end(), {"-t", c.templates[i]});
    args.insert(args.end(), {c.source, c.templates[0], "4"});
    const RunResult r = runBinary(dir.path, args);
    EXPECT_EQ(r.status, 0) << c.folder << ": " << r.err;
    EXPECT_EQ(readFile(dir / c.node3), readFile(example / "expected" / c.node3)) << c.folder;
    EXPECT_EQ(readFile(dir / c.source), readFile(example / c.source)) << c.folder;
  }
}

}  // namespace
