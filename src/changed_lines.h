// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// What a dry run shows of the lines that change.
#ifndef CFGFAN_CHANGED_LINES_H_
#define CFGFAN_CHANGED_LINES_H_

#include <ostream>
#include <string_view>
#include <vector>

#include "node_text.h"
#include "plan.h"

// Shows on `out` each line of `text` that a place is in, once and in file
// order, as node 1's file has it, then as the first and the last node the
// run writes get it (on a terminal, with its control bytes made visible).
void showChangedLines(std::string_view text, const std::vector<NodePlace>& places, const Plan& plan,
                      std::ostream& out);

#endif  // CFGFAN_CHANGED_LINES_H_
