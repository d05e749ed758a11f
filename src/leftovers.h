// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// What a stopped run left in a node folder: looked for, removed where the
// run writes, and said; and a new file of this run's that could not be
// removed, named for the sysop.
#ifndef CFGFAN_LEFTOVERS_H_
#define CFGFAN_LEFTOVERS_H_

#include <ostream>
#include <string>

#include "plan.h"
#include "platform.h"

// A folder's name as the report gives it: without its last separator, and
// "." for the current folder.
std::string shownFolder(std::string folder);

// The warning on `err` for a new file of cfgfan's in `folder` that could
// not be removed, so that the sysop can.
void warnUnremoved(std::ostream& err, const std::string& folder, const std::string& name, const std::string& reason);

// Looks for the files a stopped run left in a node folder (opened, not
// refused: none otherwise), and removes them where the run writes (not a
// dry run).
Leftovers lookForLeftovers(const Plan& plan, const NodeFolder& folder);

// Says what a stopped run left in `folder`, where it is the first node a
// run writes (or would) there: removed, or would be, on `out` unless quiet;
// and warns on `err` of each file that could not be removed.
void reportLeftovers(const Plan& plan, const std::string& folder, const Leftovers& found, std::ostream& out,
                     std::ostream& err);

#endif  // CFGFAN_LEFTOVERS_H_
