#include "node_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

constexpr auto npos = std::string_view::npos;
constexpr long long kMax = std::numeric_limits<long long>::max();
constexpr long long kMin = std::numeric_limits<long long>::min();

TEST(NodeText, DigitPositions) {
  struct Case { std::string text; std::size_t first, last; };
  const Case cases[] = {
      {"NODE1.CFG", 4, 4},   {"NODE12.CFG", 4, 5}, {"1", 0, 0},
      {"7AB9", 0, 3},        {"GAME.CFG", npos, npos}, {"", npos, npos},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(firstDigitPos(c.text), c.first) << c.text;
    EXPECT_EQ(lastDigitPos(c.text), c.last) << c.text;
  }
}

TEST(NodeText, ParseDecimalReadsLikeScanfButSaturates) {
  struct Case { std::string text; long long value; };
  const Case cases[] = {
      {"4", 4}, {" 4", 4}, {"+4", 4}, {"-3", -3}, {"3x", 3}, {"03", 3},
      {"\t\n\v\f\r 7", 7},
      // No digit read: the preset 0, also when a sign was taken.
      {"x3", 0}, {"-", 0}, {"", 0}, {"+-4", 0}, {"- 4", 0}, {"\x1a" "4", 0},
      // No 16-bit wrap: the whole value, saturated at the 64-bit limits.
      {"32768", 32768}, {"65535", 65535}, {"65538", 65538},
      {"9223372036854775807", kMax}, {"9223372036854775808", kMax},
      {"123456789012345678901234567890", kMax},
      {"-9223372036854775808", kMin}, {"-9223372036854775809", kMin},
      {"-99999999999999999999999", kMin},
  };
  for (const Case& c : cases) EXPECT_EQ(parseDecimal(c.text), c.value) << c.text;
}

TEST(NodeText, FormatDecimal) {
  EXPECT_EQ(formatDecimal(2), "2");
  EXPECT_EQ(formatDecimal(10), "10");
  EXPECT_EQ(formatDecimal(32767), "32767");
  EXPECT_EQ(formatDecimal(0), "0");
  EXPECT_EQ(formatDecimal(-3), "-3");
}

TEST(NodeText, SplitNumberedNameAtLastDigitRun) {
  struct Case { std::string name, prefix; long long number; std::string suffix; };
  const Case cases[] = {
      {"NODE1.CFG", "NODE", 1, ".CFG"},
      {"NODE12.CFG", "NODE", 12, ".CFG"},
      {"NODE007.CFG", "NODE", 7, ".CFG"},
      {"NODE1", "NODE", 1, ""},
      {"1", "", 1, ""},
      {"C:\\DOORS\\NODE1\\GAME.CFG", "C:\\DOORS\\NODE", 1, "\\GAME.CFG"},
      {"D:\\BBS2\\NODE1.CFG", "D:\\BBS2\\NODE", 1, ".CFG"},
      {"C:\\DOORS\\TW2002\\NODE1.CFG", "C:\\DOORS\\TW2002\\NODE", 1, ".CFG"},
      {"N99999999999999999999999", "N", kMax, ""},
      {"GAME.CFG", "", 0, ""},
      {"", "", 0, ""},
  };
  for (const Case& c : cases) {
    const NumberedName parts = splitNumberedName(c.name);
    EXPECT_EQ(parts.prefix, c.prefix) << c.name;
    EXPECT_EQ(parts.number, c.number) << c.name;
    EXPECT_EQ(parts.suffix, c.suffix) << c.name;
  }
}

TEST(NodeText, SubstituteNodeLineWhereTheTemplateStands) {
  struct Case { std::string tmpl, line, expected; };
  const std::string kTmpl = "D:\\BBS\\NODE";
  const Case cases[] = {
      {kTmpl, "D:\\BBS\\NODE1", "D:\\BBS\\NODE3"},
      {kTmpl, "D:\\BBS\\NODE1\\", "D:\\BBS\\NODE3\\"},
      {kTmpl, "Path=D:\\BBS\\NODE1", "Path=D:\\BBS\\NODE3"},
      {kTmpl, "D:\\BBS\\NODE1 TIME 60", "D:\\BBS\\NODE3 TIME 60"},
      {kTmpl, "D:\\BBS\\NODE12\\X1", "D:\\BBS\\NODE3\\X1"},
      {"c:\\bbs\\node", "c:\\bbs\\node1\\dorinfo1.def", "c:\\bbs\\node3\\dorinfo1.def"},
      // The template's own trailing digits are part of the number.
      {"D:\\BBS\\NODE1", "D:\\BBS\\NODE1", "D:\\BBS\\NODE3"},
      {"D:\\BBS\\NODE1", "D:\\BBS\\NODE12", "D:\\BBS\\NODE3"},
      // The first occurrence that has a number counts.
      {"NODE", "C:\\NODE\\NODE1.LOG", "C:\\NODE\\NODE3.LOG"},
      {"NODE", "NODE1 NODE2", "NODE3 NODE2"},
      // An empty template matches everywhere: the first run of digits.
      {"", "ab12cd34", "ab3cd34"},
      // No number where the template stands: unchanged.
      {"DROPDIR=", "DROPDIR=C:\\BBS\\NODE", "DROPDIR=C:\\BBS\\NODE"},
      {kTmpl, "D:\\BBS\\NODE", "D:\\BBS\\NODE"},
      {kTmpl, "", ""},
      {"", "", ""},
      {"", "no digits", "no digits"},
      {kTmpl, "d:\\bbs\\node1", "d:\\bbs\\node1"},
      // Every other byte is data and kept.
      {kTmpl, std::string("\0\xff" "D:\\BBS\\NODE1\x80", 15),
       std::string("\0\xff" "D:\\BBS\\NODE3\x80", 15)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(substituteNodeLine(c.line, c.tmpl, "3"), c.expected)
        << "template '" << c.tmpl << "', line '" << c.line << "'";
}

TEST(NodeText, FindNodeNumberGivesTheRun) {
  const DigitRun run = findNodeNumber("Path=D:\\BBS\\NODE17\\", "D:\\BBS\\NODE");
  EXPECT_EQ(run.pos, 16u);
  EXPECT_EQ(run.length, 2u);
  EXPECT_EQ(findNodeNumber("D:\\BBS\\NODE", "D:\\BBS\\NODE").length, 0u);
}

}  // namespace
