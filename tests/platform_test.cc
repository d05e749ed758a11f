// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "dos_rules.h"

#include <gtest/gtest.h>

#include <sstream>

#ifdef _WIN32
#include <windows.h>
#endif

#include "notes.h"
#include "platform.h"

namespace {

using Args = std::vector<std::string>;

TEST(Platform, SkipProgramName) {
  struct Case { std::string line, tail; };
  const Case cases[] = {
      {"cfgfan NODE1.CFG", " NODE1.CFG"},
      {"cfgfan", ""},
      {"C:\\BBS\\cfgfan.exe\tA", "\tA"},
      {"\"C:\\My BBS\\cfgfan.exe\" A B", " A B"},
      {"\"C:\\My BBS\\cfg\"fan.exe A", " A"},
      {"\"unclosed A B", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(skipProgramName(c.line), c.tail) << c.line;
}

TEST(Platform, FitsDosName) {
  struct Case { std::string path; bool fits; };
  const Case cases[] = {
      {"NODE1.CFG", true},          {"DORINFO9.DEF", true},     {"DORINFO10.DEF", false},
      {"C:\\BBS\\NODE12\\DOOR.CFG", true}, {"NODE1", true}, {"NODE1.CONF", false},
      {"/bbs/n1/door1.cfg", true},  {"C:NODE1.CFG", true},      {"A.B.C", false},
      {".CFG", false},              {"NODE1.", true},            {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(fitsDosName(c.path), c.fits) << c.path;
}

TEST(Platform, DeviceNames) {
  struct Case { std::string path; bool device; };
  const Case cases[] = {
      {"NUL", true},         {"nul.cfg", true},      {"C:\\BBS\\COM1", true},  {"COM1 .CFG", true},
      {"lpt9", true},        {"COM\xB9", true},      {"CONIN$", true},           {"AUX.TXT", true},
      {"CONIN$.CFG", false}, {"COM10", false},       {"COM", false},             {"NODE1.CFG", false},
      {"CONFIG.SYS", false}, {"C:\\NUL\\DOOR.CFG", false}, {"", false},        {"NULL", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isDeviceName(c.path), c.device) << c.path;
}

TEST(Platform, SplitCommandTail) {
  struct Case { std::string tail; Args args; };
  const Case cases[] = {
      {" NODE1.CFG D:\\BBS\\NODE 4", {"NODE1.CFG", "D:\\BBS\\NODE", "4"}},
      {"", {}},
      {" \t ", {}},
      {"  a \t b  ", {"a", "b"}},
      // Quotes group blanks and may stand inside a word.
      {"\"C:\\MY BBS\\NODE\" 3", {"C:\\MY BBS\\NODE", "3"}},
      {"NO\"DE\"1.CFG", {"NODE1.CFG"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"a\tb\"", {"a\tb"}},
      {"\"open to the end", {"open to the end"}},
      // A quoted empty pair alone is an empty argument.
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"\" \"\" \"\"", {"", "", ""}},
      // A backslash before a quote makes it literal, unless it follows a
      // backslash itself; other backslashes are plain.
      {"say\\\"hi", {"say\"hi"}},
      {"\\\"", {"\""}},
      {"\"a\\\" b\"", {"a\" b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"D:\\BBS\\NODE1\\ x", {"D:\\BBS\\NODE1\\", "x"}},
      {"\\\\server\\share", {"\\\\server\\share"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitCommandTail(c.tail), c.args) << c.tail;
}

}  // namespace

namespace {

TEST(Platform, ATemplateNotFoundGetsAHintWhereItsSlashesOrCodePageDiffer) {
  std::ostringstream slashes;
  writeHint("Path=C:\\BBS\\NODE1", "C:/BBS/NODE", false, slashes);
  EXPECT_EQ(slashes.str(), "Hint: The file has the template as C:\\BBS\\NODE\n");
  std::ostringstream none;
  writeHint("Path=C:\\BBS\\NODE1", "D:/BBS/NODE", false, none);
  EXPECT_EQ(none.str(), "");
#ifdef _WIN32
  // Windows gives the command line in its ANSI code page; a DOS editor
  // saved the file in the OEM one: Ä is C4 in 1252, 8E in 437.
  if (GetACP() != 1252 || GetOEMCP() != 437) GTEST_SKIP() << "the code pages here are not 1252 and 437";
  EXPECT_EQ(inDosCodePage("\xC4"), "\x8E");
  std::ostringstream codePage;
  writeHint("R\x8E" "UME=C:\\BBS\\NODE1", "R\xC4" "UME=C:\\BBS\\NODE", false, codePage);
  EXPECT_NE(codePage.str().find("Hint: The file has the template in the DOS code page (OEM)"), std::string::npos)
      << codePage.str();
#endif
}

}  // namespace
