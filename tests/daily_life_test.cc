// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Whole runs of the binary on a board's daily life: a door's binary node
// file, nodes kept apart on purpose, node files past the count, and what a
// dry run shows of the nodes' lines.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_binary.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

const std::string kTmpl = "C:\\BBS\\NODE";

TEST(DailyLife, ABinaryFileIsRefusedAsTextAndCopiedByteForByteWithK) {
  // A door's fixed-size records: a CR, a Ctrl-Z and NUL bytes inside them,
  // which a copy as DOS text would drop or add to.
  const std::string node1("LORD\0\1\2C:\\BBS\\NODE1\0\377\376\r\032\0data", 29);
  std::string node3 = node1;
  node3[18] = '3';
  for (const char* mode : {"", "-n", "-c", "-u", "-q"}) {
    ScratchDir dir;
    writeFile(dir / "NODE1.DAT", node1);
    Names args = {"NODE1.DAT", kTmpl, "3"};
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
