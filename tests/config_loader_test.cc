#include "config_loader.h"
#include "expected_output.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_support.h"

namespace {

using Lines = std::vector<std::string>;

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
  // Pieces of DOS text are taken as they stand, others byte by byte, in any
  // mix: DOS text alone, with other text after it, and other text first.
  const Lines expected = {"one", "two", "", "three", "", "four"};
  for (const std::string text :
       {"one\r\ntwo\r\r\n\x1a\nthree\n\nfour\r", "one\r\ntwo\r\n\r\nthree\r\n\r\nfour\r\n",
        "one\r\ntwo\r\n\r\nthree\n\nfour", "one\ntwo\n\r\nthree\r\n\r\nfour"}) {
    const ConfigLines whole = splitConfigText(text);
    ASSERT_EQ(linesOf(whole), expected) << text;
    ASSERT_TRUE(sameLines(whole, held(expected))) << text;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      for (std::size_t cut2 = cut; cut2 <= text.size(); ++cut2) {
        ConfigLines lines;
        TextState state;
        appendConfigText(lines, state, std::string_view(text).substr(0, cut));
        appendConfigText(lines, state, std::string_view(text).substr(cut, cut2 - cut));
        appendConfigText(lines, state, std::string_view(text).substr(cut2));
        finishConfigText(lines, state);
        EXPECT_TRUE(sameLines(lines, whole)) << text << " cut at " << cut << " and " << cut2;
      }
    }
  }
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

// The node file line that a template's place gives node 3: the line with
// the place's digits replaced.
std::string nodeThreeLine(const ConfigLines& lines, const TemplateSearch& search) {
  std::string line(lineAt(lines, search.place.line));
  const std::size_t at = search.place.pos - lines.starts[search.place.line];
  return line.replace(at, search.place.length, "3");
}

TEST(ConfigLoader, NodePlaceIsWhereTheTemplateStandsBeforeANumber) {
  const std::string kTmpl = "D:\\BBS\\NODE";
  constexpr auto kFound = TemplateMatch::kFound, kNoNumber = TemplateMatch::kNoNumber,
                 kNotFound = TemplateMatch::kNotFound;
  struct Case { Lines lines; std::string tmpl; TemplateMatch match; std::size_t line; std::string node3; };
  const Case cases[] = {
      {{"D:\\BBS\\NODE1"}, kTmpl, kFound, 0, "D:\\BBS\\NODE3"},
      {{"x", "Path=D:\\BBS\\NODE1\\", "y"}, kTmpl, kFound, 1, "Path=D:\\BBS\\NODE3\\"},
      {{"D:\\BBS\\NODE1 TIME 60"}, kTmpl, kFound, 0, "D:\\BBS\\NODE3 TIME 60"},
      {{"D:\\BBS\\NODE12\\X1"}, kTmpl, kFound, 0, "D:\\BBS\\NODE3\\X1"},
      // The last line with a number after the template; later lines where
      // no number follows it are passed over.
      {{"a", "X:NODE1", "b", "Y:NODE2", "c"}, "NODE", kFound, 3, "Y:NODE3"},
      {{"PCB14SYS=C:\\PCB1\\PCBOARD.SYS", "TOP10=C:\\PCB\\GEN\\BLT7"}, "C:\\PCB", kFound, 0,
       "PCB14SYS=C:\\PCB3\\PCBOARD.SYS"},
      {{"C:\\WWIV\\E\\1\\TEMP", "C:\\WWIV\\E\\DATA"}, "C:\\WWIV\\E\\", kFound, 0,
       "C:\\WWIV\\E\\3\\TEMP"},
      // The first place in its line that has a number.
      {{"C:\\NODE\\NODE1.LOG"}, "NODE", kFound, 0, "C:\\NODE\\NODE3.LOG"},
      {{"NODE1 NODE2"}, "NODE", kFound, 0, "NODE3 NODE2"},
      // The template's own trailing digits are part of the number.
      {{"D:\\BBS\\NODE1"}, "D:\\BBS\\NODE1", kFound, 0, "D:\\BBS\\NODE3"},
      {{"D:\\BBS\\NODE12"}, "D:\\BBS\\NODE1", kFound, 0, "D:\\BBS\\NODE3"},
      // Letter case: as typed first, then regardless of case; the line keeps
      // its own spelling.
      {{"c:\\wwiv\\temp\\1"}, "C:\\WWIV\\TEMP\\", kFound, 0, "c:\\wwiv\\temp\\3"},
      {{"Path=C:\\BBS\\NODE1", "path=c:\\bbs\\node2"}, "c:\\bbs\\node", kFound, 1,
       "path=c:\\bbs\\node3"},
      {{"path=c:\\bbs\\node1", "Path=C:\\BBS\\NODE2", "PATH=C:\\bbs\\Node4"}, "C:\\BBS\\NODE",
       kFound, 1, "Path=C:\\BBS\\NODE3"},
      {{"c:\\bbs\\node1", "PATH=C:\\bbs\\Node4"}, "C:\\BBS\\NODE", kFound, 1,
       "PATH=C:\\bbs\\Node3"},
      // Loosely, a run of blanks in the template stands for any run of
      // blanks and tabs, but never for none; as typed still goes first.
      {{"; node 1", "Node \t  1"}, "Node ", kFound, 1, "Node \t  3"},
      {{"Node    1", "Node 2"}, "Node ", kFound, 1, "Node 3"},
      {{"COM  PORT 1"}, "com\tport ", kFound, 0, "COM  PORT 3"},
      {{"Node1"}, "Node ", kNotFound, 0, ""},
      {{"Node    x"}, "Node ", kNoNumber, 0, ""},
      // Any other byte only matches itself.
      {{std::string("\0\xff" "D:\\BBS\\NODE1\x80", 15)}, kTmpl, kFound, 0,
       std::string("\0\xff" "D:\\BBS\\NODE3\x80", 15)},
      {{"D:/BBS/NODE1"}, kTmpl, kNotFound, 0, ""},
      // The template with no number after it anywhere, or not at all.
      {{"DROPDIR=C:\\BBS\\NODE", "x"}, "DROPDIR=", kNoNumber, 0, ""},
      {{"D:\\BBS\\NODE"}, kTmpl, kNoNumber, 0, ""},
      {{"d:\\bbs\\node"}, kTmpl, kNoNumber, 0, ""},
      {{"Path=C:\\BBS\\NODE1"}, kTmpl, kNotFound, 0, ""},
      {{}, kTmpl, kNotFound, 0, ""},
      // Within a line only; an empty template is never found.
      {{"a", "b1"}, "a\r\nb", kNotFound, 0, ""},
      {{"BaudRate=38400"}, "", kNotFound, 0, ""},
      {{"ab" + std::string(5000, ' ') + "NODE7"}, "NODE", kFound, 0, "ab" + std::string(5000, ' ') + "NODE3"},
  };
  for (const Case& c : cases) {
    const ConfigLines lines = held(c.lines);
    const TemplateSearch search = findNodePlace(lines, c.tmpl);
    const std::string what = "template '" + c.tmpl + "' in '" + lines.text + "'";
    ASSERT_EQ(search.match, c.match) << what;
    if (c.match != kFound) continue;
    EXPECT_EQ(search.place.line, c.line) << what;
    EXPECT_EQ(nodeThreeLine(lines, search), c.node3) << what;
  }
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
  const ConfigLoad load = loadConfigLines(name, {"D:\\BBS\\NODE"}, console.out, console.err);
  EXPECT_EQ(load.outcome, LoadOutcome::kLoaded);
  EXPECT_TRUE(sameLines(load.lines, splitConfigText(text)));
  ASSERT_EQ(load.places.size(), 1u);
  EXPECT_EQ(load.places[0].line, 40000u);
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
    const ConfigLoad load = loadConfigLines(name, {c.tmpl}, console.out, console.err);
    EXPECT_EQ(load.outcome, c.outcome) << c.name;
    if (c.outcome == LoadOutcome::kCannotOpen) {
      EXPECT_EQ(console.out.str(), "") << c.name;
      EXPECT_EQ(console.err.str(),
                cannotOpen(name, c.name == "folder.cfg" ? folderAsFileText() : noSuchFile()));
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
  const ConfigLoad load = loadConfigLines(name, {"NODE"}, console.out, console.err);
  EXPECT_EQ(load.outcome, LoadOutcome::kLoaded);
  EXPECT_EQ(linesOf(load.lines), Lines{"D:\\BBS\\NODE1"});
  EXPECT_EQ(console.out.str(), " Read " + name + "\n-----\n");
}

}  // namespace
