// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "config_loader.h"
#include "expected_output.h"
#include "platform_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "test_support.h"

namespace {

using Lines = std::vector<std::string>;

// The lines as node files hold them: joined by CR LF.
std::string held(const Lines& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\r\n" : "") + lines[i];
  return text;
}

// A plan that loads `name` for `templates`, with no own node number for the
// notes to speak of.
Plan planFor(const std::string& name, const Lines& templates) {
  Plan plan;
  plan.configName = name;
  plan.templates = templates;
  plan.values.ownNumber = -1;
  return plan;
}

std::string holding(std::string bytes, TextForm form = TextForm::kDos) {
  holdText(bytes, form);
  return bytes;
}

TEST(ConfigLoader, HoldsDosText) {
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
      {"a\n\r", {"a"}},
      {"\r\r\r\na\nb", {"", "a", "b"}},
      // Zero bytes and high bytes are data.
      {std::string("a\0b\xff\r\n", 6), {std::string("a\0b\xff", 4)}},
      // A line is never split or cut, however long.
      {std::string(1023, 'x') + "\r\n", {std::string(1023, 'x')}},
      {std::string(1500, 'y'), {std::string(1500, 'y')}},
  };
  for (const Case& c : cases) EXPECT_EQ(holding(c.bytes), held(c.lines)) << c.bytes;
}

TEST(ConfigLoader, EveryLineBreakConventionHoldsTheSame) {
  // DOS text stays where it stands, anything else is made into it; both
  // give the same text. Kept, the bytes stay as they are.
  const Lines expected = {"one", "", "two", "three"};
  for (const std::string text :
       {"one\r\n\r\ntwo\r\nthree", "one\r\n\r\ntwo\r\nthree\r\n", "one\n\ntwo\nthree\n",
        "one\r\n\ntwo\nthree\r\n", "\x1aone\r\n\r\ntwo\r\nthr\ree\r\n\x1a",
        "one\r\n\r\ntwo\r\nthree\r"}) {
    EXPECT_EQ(holding(text), held(expected)) << text;
    EXPECT_EQ(holding(text, TextForm::kKept), text) << text;
  }
}

TEST(ConfigLoader, AFilesOwnLineBreaksMakeItsDosTextWhatMinusKKeeps) {
  // A check tells a node file that only -k would make the same by putting
  // node 1's breaks back into the DOS text: that must give the kept bytes.
  for (const std::string text :
       {"one\r\n\r\ntwo\r\nthree", "one\r\n\r\ntwo\r\nthree\r\n", "one\n\ntwo\nthree\n", "one\r\n\ntwo\nthree\r\n",
        "one\r\ntwo\r\n\x1a", "a\r\n\r\n", "\n", "", "one"}) {
    std::string kept;
    const SourceBreaks breaks = sourceBreaksOf(text);
    EXPECT_TRUE(breaks.known) << text;
    EXPECT_TRUE(withSourceBreaks(holding(text), breaks, kept)) << text;
    EXPECT_EQ(kept, text);
    EXPECT_TRUE(differOnlyInBreaks(holding(text), text)) << text;
  }
  // Where -k keeps more than the breaks, nothing is told.
  for (const std::string text : {"\x1aone\r\n", "thr\ree\r\n", "one\r"})
    EXPECT_FALSE(sourceBreaksOf(text).known) << text;
  // Breaks of another count do not fit.
  std::string kept;
  EXPECT_FALSE(withSourceBreaks("a\r\nb\r\nc", sourceBreaksOf("a\nb"), kept));
  EXPECT_FALSE(differOnlyInBreaks("a\r\nb", "a\r\nc"));
  EXPECT_FALSE(differOnlyInBreaks("a\r\nb", "a\rb"));
  EXPECT_FALSE(differOnlyInBreaks("a\nb", "ab"));
}

// A file that gives `text` in pieces of at most `piece` bytes.
ReadSome piecesOf(const std::string& text, std::size_t piece, std::size_t& at) {
  return [&text, piece, &at](char* into, std::size_t size) {
    const std::size_t n = std::min({size, piece, text.size() - at});
    std::memcpy(into, text.data() + at, n);
    at += n;
    return static_cast<long long>(n);
  };
}

TEST(ConfigLoader, AFileIsReadWholeWhateverSizeItSaid) {
  // A file that grew or shrank after it told its size, or gives less than
  // asked at a time (a share), is read to its end.
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "line " + std::to_string(i) + "\n";
  for (const std::uint64_t said : {std::uint64_t{0}, std::uint64_t{100}, std::uint64_t{text.size()},
                                   std::uint64_t{text.size() + 4096}}) {
    for (const std::size_t piece : {std::size_t{1000}, text.size()}) {
      std::size_t at = 0;
      std::string bytes;
      ASSERT_TRUE(readConfigText(said, piecesOf(text, piece, at), bytes));
      EXPECT_EQ(bytes, text) << "said " << said << ", pieces of " << piece;
    }
  }
}

// The line that a template's place gives node 3: the line with the place's
// digits replaced.
std::string nodeThreeLine(std::string_view text, const NodePlace& place) {
  const std::string_view line = lineAt(text, place.pos);
  const auto at = static_cast<std::size_t>(text.data() + place.pos - line.data());
  return std::string(line).replace(at, place.length, "3");
}

std::size_t lineIndexOf(std::string_view text, const NodePlace& place) {
  return lineNumbersAt(text, {place.pos})[0] - 1;
}

TEST(ConfigLoader, NodePlaceIsWhereTheTemplateStandsBeforeANumber) {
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
    const std::string text = held(c.lines);
    const TemplateSearch search = findNodePlaces(text, c.tmpl);
    const std::string what = "template '" + c.tmpl + "' in '" + text + "'";
    ASSERT_EQ(search.match, c.match) << what;
    if (c.match != kFound) continue;
    const NodePlace place = chosenPlace(text, search.places);
    EXPECT_EQ(lineIndexOf(text, place), c.line) << what;
    EXPECT_EQ(nodeThreeLine(text, place), c.node3) << what;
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
  const ConfigLoad load = loadConfigLines(planFor(name, {"D:\\BBS\\NODE"}), console.out, console.err);
  EXPECT_EQ(load.outcome, LoadOutcome::kLoaded);
  EXPECT_EQ(load.text, holding(text));
  ASSERT_EQ(load.places.size(), 1u);
  EXPECT_EQ(lineIndexOf(load.text, load.places[0]), 40000u);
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
    const ConfigLoad load = loadConfigLines(planFor(name, {c.tmpl}), console.out, console.err);
    EXPECT_EQ(load.outcome, c.outcome) << c.name;
    if (c.outcome == LoadOutcome::kCannotOpen) {
      EXPECT_EQ(console.out.str(), "") << c.name;
      EXPECT_EQ(console.err.str(),
                cannotOpen(name, c.name == "folder.cfg" ? errorText(folderAsFileError()) : noSuchFile()));
    } else {
      EXPECT_EQ(console.out.str(), " Read " + name + "\n-----\n") << c.name;
      EXPECT_EQ(console.err.str(),
                "Error: The node path template was not found in the file!\n");
    }
  }
}

TEST(ConfigLoader, AReadErrorIsNotTheEndOfTheFile) {
  // A file whose reading fails after `good` bytes, as a failing disk or a
  // dropped network share does.
  const std::string text = "a\r\nD:\\BBS\\NODE1\r\nb\r\n";
  for (std::size_t good = 0; good <= text.size(); ++good) {
    std::size_t at = 0;
    const ReadSome whole = piecesOf(text, 4, at);
    const ReadSome failing = [&](char* into, std::size_t size) {
      return at >= good ? -1 : whole(into, std::min(size, good - at));
    };
    std::string bytes;
    EXPECT_FALSE(readConfigText(text.size(), failing, bytes)) << "fails after " << good;
  }
  // The same bytes that end where the file ends are read whole.
  std::size_t at = 0;
  std::string bytes;
  EXPECT_TRUE(readConfigText(text.size(), piecesOf(text, 4, at), bytes));
  EXPECT_EQ(bytes, text);
}

TEST(ConfigLoader, BlanksBeforeTheNameAreIgnoredButShown) {
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", "D:\\BBS\\NODE1");
  Console console;
  const std::string name = "  " + (dir / "NODE1.CFG").string();
  const ConfigLoad load = loadConfigLines(planFor(name, {"NODE"}), console.out, console.err);
  EXPECT_EQ(load.outcome, LoadOutcome::kLoaded);
  EXPECT_EQ(load.text, "D:\\BBS\\NODE1");
  EXPECT_EQ(console.out.str(), " Read " + name + "\n-----\n");
}

}  // namespace

namespace {

// The templates are checked in the order given, the positional one first:
// the first that stands nowhere, before no number, or on digits an earlier
// one marks is the one reported.
TEST(ConfigLoader, TemplateErrorsComeInTheTemplatesOrder) {
  constexpr char kNotFound[] = "Error: The node path template was not found in the file!\n";
  constexpr char kNoNumber[] = "Error: No node number follows the node path template in the file!\n";
  constexpr char kSame[] = "Error: Two node path templates mark the same node number!\n";
  struct Case {
    Lines templates;
    bool everyPlace;
    std::string error, specified;
  };
  const Case cases[] = {
      {{"C:\\BBS\\NODE", "NODE", "COM"}, false, kSame, "NODE"},
      {{"C:\\BBS\\NODE", "COM", "NODE"}, false, kNotFound, "COM"},
      {{"C:\\BBS\\NODE", "X=", "NODE"}, false, kNoNumber, "X="},
      {{"C:\\BBS\\NODE", "NODE", "X="}, false, kSame, "NODE"},
      {{"NODE", "C:\\BBS\\NODE", "COM"}, false, kSame, "C:\\BBS\\NODE"},
      // With -a every place counts: the first line's place overlaps too.
      {{"C:\\BBS\\NODE", "H=C:\\BBS\\NODE", "Q="}, true, kSame, "H=C:\\BBS\\NODE"},
      {{"C:\\BBS\\NODE", "H=C:\\BBS\\NODE", "Q="}, false, kNotFound, "Q="},
      {{"C:\\BBS\\NODE", "BBS\\NODE", "Q="}, false, kSame, "BBS\\NODE"},
  };
  ScratchDir dir;
  const std::string name = (dir / "NODE1.CFG").string();
  writeFile(name, "PATH=C:\\BBS\\NODE1\r\nX=a\r\nD=C:\\BBS\\NODE1\r\nE=9");
  for (const Case& c : cases) {
    Console console;
    Plan plan = planFor(name, c.templates);
    plan.everyPlace = c.everyPlace;
    const ConfigLoad load = loadConfigLines(plan, console.out, console.err);
    EXPECT_EQ(load.outcome, LoadOutcome::kTemplateMissing) << c.specified;
    EXPECT_EQ(console.err.str(), c.error + ("Specified: " + c.specified + "\n")) << c.specified;
  }
}

}  // namespace
