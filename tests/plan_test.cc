// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Which names in a node folder are a stopped run's new files.
#include <gtest/gtest.h>

#include <string>

#include "plan.h"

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

}  // namespace
