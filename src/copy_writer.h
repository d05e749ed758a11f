// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Writing the configuration file of every other node.
#ifndef CFGFAN_COPY_WRITER_H_
#define CFGFAN_COPY_WRITER_H_

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "config_loader.h"
#include "node_text.h"
#include "plan.h"

// How far the writing got, kept where a failure that ends the run (memory
// that ran out) still finds it.
struct CopyProgress {
  long long written = 0;  // node files renamed into place
  // Of a check: the node files looked at, those of them that differ from
  // what they would get or are missing, and those that could not be
  // checked (warned of: unreadable, or the configuration file itself).
  long long checked = 0, unlike = 0, unchecked = 0;
  long long leftOut = 0;  // the nodes left alone (-e)
};

// Writes the file of every node from 1 to the plan's node count except the
// configuration's own (its number in `plan.names`, or with -o its name),
// named from `plan.names` with the node's number in place of its own. Each
// holds the loaded text with the node's value at every one of its places
// (in file order, none overlapping); the loaded file itself is never
// written, under whatever name. Reports each file, in
// node order, on `out` ("Wrote <name>") or `err` (a warning and its
// reason), and returns kExitNodeFileFailed when any node file was not
// written, kExitOk otherwise; counts each file written in `progress`.
//
// Files are written in batches: each file's data is written and its
// writeback started, then, when durable, every file of the batch is synced,
// then each is renamed; every folder that got a node file is synced once it
// has its batch's renames and no node file after them is in it, the last
// before the return.
//
// A check reads each node file instead, and reports "Same <name>",
// "Differs <name> at line <n>" (the first line whose bytes differ, its line
// break included; ": only its line breaks" where the rest is alike, and
// "; -k keeps node 1's" where -k would make it the same) or "Missing
// <name>", or a warning where it cannot be read; it returns
// kExitNodeFileFailed after a warning, else kExitNotInStep when any node
// file differs or is missing. An update compares each node file
// likewise before it is looked at, and reports "Same <name>" for one that
// holds its new bytes already, which it leaves alone.
//
// A dry run first shows each line that a place is in, once and in file
// order ("Line <n>: <line>"), then makes every decision a real run makes
// before writing, and reports "Would write <name>" where a real run would
// write.
int writeNodeCopies(const Plan& plan, const ConfigLoad& load, CopyProgress& progress, std::ostream& out,
                    std::ostream& err);

#endif  // CFGFAN_COPY_WRITER_H_
