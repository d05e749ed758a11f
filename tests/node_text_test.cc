// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "node_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// What lastDigitPos returns for a text without a digit.
constexpr auto npos = std::string_view::npos;
// parseDecimal clamps to these two limits, so one past either still reads as that limit.
constexpr long long kMax = std::numeric_limits<long long>::max();
constexpr long long kMin = std::numeric_limits<long long>::min();

// Positions count from 0 and the last digit wins: 7AB9 gives 3, though a digit also stands at 0.
TEST(NodeText, DigitPositions) {
  struct Case { std::string text; std::size_t last; };
  const Case cases[] = {
      {"NODE1.CFG", 4}, {"NODE12.CFG", 5}, {"1", 0}, {"7AB9", 3}, {"GAME.CFG", npos}, {"", npos},
  };
  for (const Case& c : cases) EXPECT_EQ(lastDigitPos(c.text), c.last) << c.text;
}

TEST(NodeText, ParseDecimalReadsLikeScanfButSaturates) {
  struct Case { std::string text; long long value; };
  // "\x1a" and "4" are separate literals because a hex escape takes in every hex digit after it;
  // joined, the 4 would belong to the escape.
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

// Digits come without padding, so the zeros of 007 are not restored from the number 7.
TEST(NodeText, FormatDecimal) {
  EXPECT_EQ(formatDecimal(2), "2");
  EXPECT_EQ(formatDecimal(10), "10");
  EXPECT_EQ(formatDecimal(32767), "32767");
  EXPECT_EQ(formatDecimal(0), "0");
  EXPECT_EQ(formatDecimal(-3), "-3");
}

// The last run of digits is the number even when it stands in a folder name:
// C:\DOORS\NODE1\GAME.CFG leaves \GAME.CFG as the suffix, while the digits of TW2002 stay in the
// prefix.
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
    // Without a digit the name is not kept in any part: GAME.CFG splits just like an empty name.
    const NumberedName parts = splitNumberedName(c.name);
    EXPECT_EQ(parts.prefix, c.prefix) << c.name;
    EXPECT_EQ(parts.number, c.number) << c.name;
    EXPECT_EQ(parts.suffix, c.suffix) << c.name;
  }
}

}  // namespace
