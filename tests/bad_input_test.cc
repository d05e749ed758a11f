// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Whole runs of the binary on input that no sysop means to give: each ends
// with a clear message and a known status, and no node file is damaged.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "console.h"
#include "expected_output.h"
#include "run_binary.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Bytes of every value but NUL, in order and then at random: a NUL byte
// marks a binary file, which is no door text (tested on its own).
std::string randomBytes(std::size_t size, unsigned seed) {
  std::string bytes;
  for (int c = 1; c < 256; ++c) bytes.push_back(static_cast<char>(c));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(1, 255);
  while (bytes.size() < size) bytes.push_back(static_cast<char>(byte(random)));
  return bytes;
}

// What a DOS text reads as, written again the way node files are: CR and
// Ctrl-Z dropped, LF written as CR LF. Holds for a text that does not end with
// a line break.
std::string asNodeFile(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\r\n";
    else if (c != '\r' && c != '\x1a') out.push_back(c);
  }
  return out;
}

TEST(BadInput, RandomBytesAreCopiedAsData) {
  ScratchDir dir;
  const std::string before = randomBytes(65536, 1);
  std::string after = randomBytes(65536, 2) + "x";
  ASSERT_EQ(after.find(kTmpl), std::string::npos);
  writeFile(dir / "NODE1.CFG", before + "\n" + kTmpl + "1\n" + after);

  const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const std::string node : {"2", "3"})
    EXPECT_EQ(readFile(dir / ("NODE" + node + ".CFG")),
              asNodeFile(before + "\n" + kTmpl + node + "\n" + after))
        << "node " << node;
}

TEST(BadInput, RandomBytesWithoutTheTemplate) {
  ScratchDir dir;
  const std::string bytes = randomBytes(65536, 3);
  ASSERT_EQ(bytes.find(kTmpl), std::string::npos);
  writeFile(dir / "NODE1.CFG", bytes);
  const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "3"});
  EXPECT_EQ(r.out, kBanner + summary("NODE1.CFG", kTmpl, "3") + readLines("NODE1.CFG"));
  EXPECT_EQ(r.err, kTemplateMissing);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(readFile(dir / "NODE1.CFG"), bytes);
  EXPECT_FALSE(fs::exists(dir / "NODE2.CFG"));
}

TEST(BadInput, OneLineOf64MiB) {
  ScratchDir dir;
  const std::string half(32 * 1024 * 1024, 'y');
  writeFile(dir / "NODE1.CFG", half + kTmpl + "1" + half);
  const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(readFile(dir / "NODE2.CFG") == half + kTmpl + "2" + half);
  EXPECT_TRUE(readFile(dir / "NODE3.CFG") == half + kTmpl + "3" + half);
}

TEST(BadInput, AConfigurationThatIsNoRegularFileIsRefusedBeforeItIsRead) {
  // A device reads forever (or nothing), a FIFO with no writer would keep
  // the run waiting, and one fed by another user grows without end: each is
  // refused at once, a link to one too. A run that waits is killed.
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "FIFO.CFG").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "ZERO1.CFG");
  const std::vector<std::string> names = {"/dev/null", "FIFO.CFG", "ZERO1.CFG"};
  for (const std::string& name : names) {
    RunOptions watchdog;
    watchdog.signal = SIGKILL;
    watchdog.delay = std::chrono::seconds(20);
    // Named with -o, since not every name holds a node number.
    const RunResult r = runBinary(dir.path, {"-o", "NODE1.CFG", name, kTmpl, "3"}, watchdog);
    EXPECT_EQ(r.out, kBanner + summary(name, {kTmpl}, "3", "NODE1.CFG")) << name;
    EXPECT_EQ(r.err, "Unable to open " + name + " for reading - Cannot continue.\nReason: Not a regular file\n")
        << name;
    EXPECT_EQ(r.status, 3) << name;
  }
  EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"FIFO.CFG", "ZERO1.CFG"}));
}

TEST(BadInput, NodeFilesThatCannotBeCreatedMidRun) {
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", "a\r\nD:\\BBS\\NODE1\r\nb");
  ASSERT_EQ(mkfifo((dir / "NODE3.CFG").c_str(), 0644), 0);
  fs::create_directory(dir / "NODE5.CFG");
  const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "6"}, /*merged=*/true);
  EXPECT_EQ(r.out, kBanner + summary("NODE1.CFG", kTmpl, "6") + readLines("NODE1.CFG") +
                       "Wrote NODE2.CFG\n"
                       "Warning: Unable to open NODE3.CFG for writing!\n"
                       "Reason: Not a regular file\n"
                       "Wrote NODE4.CFG\n"
                       "Warning: Unable to open NODE5.CFG for writing!\n"
                       "Reason: A folder has that name\n"
                       "Wrote NODE6.CFG\n" + notWritten(2, 5) +
                       kDone);
  EXPECT_EQ(r.status, 4);
  for (const std::string node : {"2", "4", "6"})
    EXPECT_EQ(readFile(dir / ("NODE" + node + ".CFG")), "a\r\nD:\\BBS\\NODE" + node + "\r\nb");
  EXPECT_TRUE(fs::is_fifo(dir / "NODE3.CFG"));
}

TEST(BadInput, OutOfMemoryStopsInOrder) {
#if defined(CFGFAN_SANITIZED)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
  ScratchDir dir;
  // 96 MiB of short lines, held in more than that, under a 64 MiB limit.
  const std::string line = std::string(30, 'm') + "\r\n";
  std::string text;
  text.reserve(96u << 20);
  while (text.size() < (96u << 20)) text += line;
  writeFile(dir / "NODE1.CFG", text + kTmpl + "1");
  text.clear();
  text.shrink_to_fit();

  const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "3"}, false, 64u << 20);
  EXPECT_EQ(r.out, kBanner + summary("NODE1.CFG", kTmpl, "3"));
  EXPECT_EQ(r.err, "Not enough memory to read NODE1.CFG - Cannot continue.\n"
                   "Reason: Cannot allocate memory\n");
  EXPECT_EQ(r.status, 3);  // and not -1: no signal
  EXPECT_FALSE(fs::exists(dir / "NODE2.CFG"));
  EXPECT_FALSE(fs::exists(dir / "NODE3.CFG"));
}

TEST(BadInput, AConfigurationFarLongerThanItsDiskIsRefusedBeforeItIsRead) {
  // Another user's file of 4 GiB on a few KiB of disk, or of 8 MiB on
  // less: reading it would cost root its length in memory, and every node
  // file its length on the disk.
  struct Case {
    std::uintmax_t size;
    std::string reason;
  };
  const Case cases[] = {{std::uintmax_t{4} << 30, kSourceTooLarge}, {std::uintmax_t{8} << 20, kSourceSparse}};
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir / "NODE1.CFG", nodeText("1") + "\r\n");
    fs::resize_file(dir / "NODE1.CFG", c.size);
    for (const char* mode : {"-n", "--"}) {
      const RunResult r = runBinary(dir.path, {mode, "NODE1.CFG", kTmpl, "3"});
      EXPECT_EQ(r.err, "Unable to open NODE1.CFG for reading - Cannot continue.\nReason: " + c.reason + "\n")
          << c.size << " " << mode;
      EXPECT_EQ(r.status, 3) << c.size;
    }
    EXPECT_FALSE(fs::exists(dir / "NODE2.CFG"));
  }
}

}  // namespace
