// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// A node of a run as the writer decides and reports it: what it found at
// the node's name, and why the node was not written.
#ifndef CFGFAN_NODE_JOB_H_
#define CFGFAN_NODE_JOB_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform.h"

// What a node file compared with its new bytes holds.
enum class Found {
  kNotCompared,
  kSame,        // its new bytes already
  kDiffers,     // other bytes
  kMissing,     // nothing is at its name
  kUnreadable,  // it cannot be read
  kSource,      // the configuration file under another name
};

// A node, and what became of it.
struct NodeJob {
  std::string name;
  long long node = 0;
  Found found = Found::kNotCompared;
  std::uint64_t differingLine = 0;  // the first line that differs
  // In a check, of one that differs: only in its line breaks, and where -k
  // would give it node 1's, which are its own.
  bool onlyBreaks = false, keptMatches = false;
  std::size_t folder = 0;  // the number of its folder among those opened (Batches::folders)
  bool failed = false;     // not written (nor checked): `warning` says why
  std::string warning;     // when it is not written
  std::string reason;      // the warning's reason, if it has one
  Refused folderRefusal;   // where it was refused for its folder's sake: why
  // Its new file, where that could not be removed (in its folder), and why.
  std::string leftBehind, leftBehindReason;
  // Of the first node a run writes (or would) in a folder: what a stopped
  // run left there, said before the node is.
  Leftovers leftovers;
  // The setuid and setgid bits its file had, which its replacement does
  // not keep (another user may write its folder).
  std::uint32_t droppedBits = 0;
  // Its folder, as shown, where the run made it (-m) or, a dry run, would.
  std::string madeFolder;
  // Its file is the configuration file, and it is that file's own node
  // (with -o, under another spelling of its name): passed over, unreported.
  bool passedOver = false;
};

#endif  // CFGFAN_NODE_JOB_H_
