// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Which names in a node folder are a stopped run's new files, and that
// every name a run gives its new files is one of them for a later run.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plan.h"
#include "replacement.h"

namespace {

TEST(Plan, AStoppedRunsNamesAreTheNodeFilesNamesWithOursAfterThem) {
  struct Case {
    const char* namedAfter;
    const char* entry;
    bool leftover;
  };
  // This run is process 42.
  const Case cases[] = {
      {"DOOR1.CFG", "DOOR7.CFG.cfgfan-4242", true},
      {"DOOR1.CFG", "DOOR7.CFG.cfgfan-4242-3", true},
      {"DOOR1.CFG", ".cfgfan-4242-7", true},          // the short form: process and node
      {"DOOR1.CFG", ".cfgfan-4242-7-1", true},
      {"DOOR1.CFG", ".cfgfan-4242", false},           // no node's number
      {"DOOR1.CFG", "DOOR7.CFG.cfgfan-42", false},    // this run's own
      {"DOOR1.CFG", ".cfgfan-42-7", false},
      {"DOOR1.CFG", "DOOR7.CFG.cfgfan-420", true},
      {"DOOR1.CFG", "DOOR7.CFG.cfgfan-x", false},
      {"DOOR1.CFG", "DOOR7.CFG.cfgfan-1-2-3-4", false},
      {"DOOR1.CFG", "DOOR.CFG.cfgfan-1", false},      // no node number where the name has it
      {"DOOR1.CFG", "NOTES.TXT.cfgfan-1", false},
      {"DOOR1.CFG", "DOOR7.CFG", false},
      {"node1/DOOR.CFG", "DOOR.CFG.cfgfan-1", true},  // the number in the folder: one name
      {"node1/DOOR.CFG", "DOOR2.CFG.cfgfan-1", false},
  };
  for (const Case& c : cases) {
    Plan plan;
    plan.names = splitNumberedName(c.namedAfter);
    EXPECT_EQ(isLeftoverName(plan, c.entry, 42), c.leftover) << c.namedAfter << " " << c.entry;
  }
}

TEST(Plan, EveryTemporaryNameARunMakesIsAStoppedRunsForAnotherAndNeverForItself) {
  // The names the maker gives (each form, attempt and node) as the
  // recogniser sees them, for the run that made them and for a later one.
  // Counted in decimal, in hexadecimal and in letters (-d) alike.
  Numbering hex, letters;
  hex.radix = 16;
  letters.run = kLetterDigits;
  std::vector<std::pair<const char*, Numbering>> layouts;
  for (const char* namedAfter : {"DOOR1.CFG", "node1/DOOR1.CFG", "node1/DOOR.CFG", "NODE01.DAT"})
    for (const Numbering& numbering : {Numbering(), hex, letters}) layouts.emplace_back(namedAfter, numbering);
  for (const auto& [namedAfter, numbering] : layouts) {
    Plan plan;
    plan.names = splitNumberedName(namedAfter);
    plan.values.numbering = numbering;
    for (const long long node : {2LL, 10LL, 35LL, 32767LL}) {
      if (formatNode(node, numbering).empty()) continue;  // past a run's last character
      const std::string path = nodeFileName(plan, node);
      const std::string target = path.substr(path.find_last_of('/') + 1);
      for (const bool shortForm : {false, true}) {
        for (const int attempt : {0, 1, 99}) {
          const std::string name = temporaryPath(target, 4242, node, attempt, shortForm).filename().string();
          EXPECT_TRUE(isLeftoverName(plan, name, 77)) << namedAfter << ": " << name;
          EXPECT_FALSE(isLeftoverName(plan, name, 4242)) << namedAfter << ": " << name << " is this run's own";
          // The node file it was made beside, whose owner a stopped root
          // run may have given it; none for the short form.
          EXPECT_EQ(temporaryNameBase(name, 77), std::optional<std::string_view>(shortForm ? "" : target))
              << name;
        }
      }
    }
  }
}

}  // namespace
