#include "config_loader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_support.h"

namespace {

using Lines = std::vector<std::string>;
constexpr auto npos = std::string::npos;

Lines linesOf(const ConfigLines& lines) {
  Lines result;
  for (std::size_t i = 0; i < lineCount(lines); ++i) result.emplace_back(lineAt(lines, i));
  return result;
}

// The lines as they are held: joined by CR LF, as node files have them.
ConfigLines held(const Lines& lines) {
  ConfigLines config;
  for (const std::string& line : lines) {
    if (!config.starts.empty()) config.text += "\r\n";
    config.starts.push_back(config.text.size());
    config.text += line;
  }
  return config;
}

bool sameLines(const ConfigLines& a, const ConfigLines& b) {
  return a.text == b.text && a.starts == b.starts;
}

TEST(ConfigLoader, SplitsDosText) {
  struct Case { std::string bytes; Lines lines; };
  const Case cases[] = {
      {"", {}},
      {"\r", {}},
      {"\x1a", {}},
      {"\n", {""}},
      {"\r\n", {""}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\n\nb", {"a", "", "b"}},
      // CR and Ctrl-Z are dropped wherever they stand; a lone CR ends nothing.
      {"a\rb\x1a" "c\r\n\x1a", {"abc"}},
      {"a\r\n\x1a" "b", {"a", "b"}},
      {"\x1a\r\n", {""}},
      // Zero bytes and high bytes are data.
      {std::string("a\0b\xff\r\n", 6), {std::string("a\0b\xff", 4)}},
      // A line is never split or cut, however long.
      {std::string(1023, 'x') + "\r\n", {std::string(1023, 'x')}},
      {std::string(1500, 'y'), {std::string(1500, 'y')}},
  };
  for (const Case& c : cases) {
    const ConfigLines lines = splitConfigText(c.bytes);
    EXPECT_EQ(linesOf(lines), c.lines) << c.bytes;
    EXPECT_TRUE(sameLines(lines, held(c.lines))) << c.bytes;
  }
}

TEST(ConfigLoader, PiecesMaySplitAnywhere) {
  const std::string text = "one\r\ntwo\r\r\n\x1a\nthree\n\nfour\r";
  const ConfigLines whole = splitConfigText(text);
  ASSERT_EQ(linesOf(whole), (Lines{"one", "two", "", "three", "", "four"}));
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    ConfigLines lines;
    bool lineOpen = false;
    appendConfigText(lines, lineOpen, std::string_view(text).substr(0, cut));
    appendConfigText(lines, lineOpen, std::string_view(text).substr(cut));
    EXPECT_TRUE(sameLines(lines, whole)) << "cut at " << cut;
  }
  ConfigLines lines;
  bool lineOpen = false;
  for (char c : text) appendConfigText(lines, lineOpen, std::string_view(&c, 1));
  EXPECT_TRUE(sameLines(lines, whole));
}

TEST(ConfigLoader, EveryLineBreakConventionHoldsTheSame) {
  // Pieces of DOS text go into the text as they stand, others byte by byte;
  // both give the same lines.
  const Lines expected = {"one", "", "two", "three"};
  for (const std::string text :
       {"one\r\n\r\ntwo\r\nthree", "one\r\n\r\ntwo\r\nthree\r\n", "one\n\ntwo\nthree\n",
        "one\r\n\ntwo\nthree\r\n", "\x1aone\r\n\r\ntwo\r\nthr\ree\r\n\x1a"}) {
    const ConfigLines lines = splitConfigText(text);
    EXPECT_EQ(linesOf(lines), expected) << text;
    EXPECT_TRUE(sameLines(lines, held(expected))) << text;
  }
}

TEST(ConfigLoader, AFileOfUnknownSizeIsReadWhole) {
  // A stream that cannot tell its size, as a pipe cannot.
  struct Pipe : std::stringbuf {
    using std::stringbuf::stringbuf;
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
      return pos_type(off_type(-1));
    }
  };
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "line " + std::to_string(i) + "\n";
  Pipe pipe(text);
  std::istream in(&pipe);
  ConfigLines lines;
  ASSERT_TRUE(readConfigText(in, lines));
  EXPECT_TRUE(sameLines(lines, splitConfigText(text)));
  EXPECT_EQ(lineCount(lines), 100000u);
}

TEST(ConfigLoader, TemplateLineIsTheLastThatContainsIt) {
  const ConfigLines lines = held({"a", "b", "X:NODE1", "c", "d", "Y:NODE2", "e"});
  EXPECT_EQ(findTemplateLine(lines, "NODE"), 5u);
  EXPECT_EQ(findTemplateLine(lines, "X:NODE"), 2u);
  EXPECT_EQ(findTemplateLine(lines, "node"), npos);  // exact case
  EXPECT_EQ(findTemplateLine(lines, ""), 6u);        // empty matches every line
  EXPECT_EQ(findTemplateLine(held({}), ""), npos);   // but there is no line
  EXPECT_EQ(findTemplateLine(held({""}), ""), 0u);
  // Only within a line: never across the line break between two.
  EXPECT_EQ(findTemplateLine(held({"a", "b"}), "a\r\nb"), npos);
  EXPECT_EQ(findTemplateLine(held({"ab" + std::string(5000, ' ') + "NODE"}), "NODE"), 0u);
}

struct Console {
  std::ostringstream out, err;
};

TEST(ConfigLoader, LoadsAFileLargerThanOneRead) {
  ScratchDir dir;
  // Lines of many lengths, so that reads end inside lines and inside CR LF.
  std::string text;
  for (std::size_t i = 0; i < 40000; ++i)
    text += std::string(i % 97, static_cast<char>('a' + i % 26)) + "\r\n";
  text += "D:\\BBS\\NODE1";
  writeFile(dir / "NODE1.CFG", text);

  Console console;
  const std::string name = (dir / "NODE1.CFG").string();
  const ConfigLoad load = loadConfigLines(name, "D:\\BBS\\NODE", console.out, console.err);
  EXPECT_EQ(load.outcome, LoadOutcome::kLoaded);
  EXPECT_TRUE(sameLines(load.lines, splitConfigText(text)));
  EXPECT_EQ(load.templateIndex, 40000u);
  EXPECT_EQ(console.out.str(), " Read " + name + "\n-----\n");
  EXPECT_EQ(console.err.str(), "");
}

TEST(ConfigLoader, ReportsWhatEndsTheLoad) {
  ScratchDir dir;
  writeFile(dir / "plain.cfg", "no template here\r\n");
  writeFile(dir / "empty.cfg", "");
  std::filesystem::create_directory(dir / "folder.cfg");
  struct Case { std::string name, tmpl; LoadOutcome outcome; };
  const Case cases[] = {
      {"nothere.cfg", "NODE", LoadOutcome::kCannotOpen},
      {"folder.cfg", "NODE", LoadOutcome::kCannotOpen},
      {"plain.cfg", "NODE", LoadOutcome::kTemplateMissing},
      {"empty.cfg", "", LoadOutcome::kTemplateMissing},
  };
  for (const Case& c : cases) {
    Console console;
    const std::string name = (dir / c.name).string();
    const ConfigLoad load = loadConfigLines(name, c.tmpl, console.out, console.err);
    EXPECT_EQ(load.outcome, c.outcome) << c.name;
    if (c.outcome == LoadOutcome::kCannotOpen) {
      EXPECT_EQ(console.out.str(), "") << c.name;
      EXPECT_EQ(console.err.str(),
                "Unable to open " + name + " for reading - Cannot continue.\n");
    } else {
      EXPECT_EQ(console.out.str(), " Read " + name + "\n-----\n") << c.name;
      EXPECT_EQ(console.err.str(),
                "Error: The node path template was not found in the file!\n");
    }
  }
}

// A file whose reading fails after `good` bytes, as a failing disk or a
// dropped network share does: the file stream throws from its buffer, and
// the stream takes that as a read error (its bad bit).
struct FailingFile : std::streambuf {
  std::string bytes;
  std::size_t good;
  FailingFile(std::string b, std::size_t g) : bytes(std::move(b)), good(g) {
    setg(bytes.data(), bytes.data(), bytes.data() + good);
  }
  int_type underflow() override { throw std::ios_base::failure("read error"); }
};

TEST(ConfigLoader, AReadErrorIsNotTheEndOfTheFile) {
  const std::string text = "a\r\nD:\\BBS\\NODE1\r\nb\r\n";
  for (std::size_t good = 0; good <= text.size(); ++good) {
    FailingFile file(text, good);
    std::istream in(&file);
    ConfigLines lines;
    EXPECT_FALSE(readConfigText(in, lines)) << "fails after " << good;
  }
  // The same bytes that end where the file ends are read whole.
  std::istringstream whole(text);
  ConfigLines lines;
  EXPECT_TRUE(readConfigText(whole, lines));
  EXPECT_EQ(linesOf(lines), (Lines{"a", "D:\\BBS\\NODE1", "b"}));
}

TEST(ConfigLoader, BlanksBeforeTheNameAreIgnoredButShown) {
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", "D:\\BBS\\NODE1");
  Console console;
  const std::string name = "  " + (dir / "NODE1.CFG").string();
  const ConfigLoad load = loadConfigLines(name, "NODE", console.out, console.err);
  EXPECT_EQ(load.outcome, LoadOutcome::kLoaded);
  EXPECT_EQ(linesOf(load.lines), Lines{"D:\\BBS\\NODE1"});
  EXPECT_EQ(console.out.str(), " Read " + name + "\n-----\n");
}

}  // namespace
