// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The decision on whether a node file may be replaced: the same for a dry
// run and a real run, on every host.
#ifndef CFGFAN_REFUSAL_H_
#define CFGFAN_REFUSAL_H_

#include <cstdint>

#include "refused.h"

struct NodeFolder;
struct NodeFileState;

// Decides, from what the host found at a node file's name (lookAtNodeFile),
// whether the file may be replaced, in one order on every host: the
// folder's refusal first; a look that failed; a folder, FIFO or device at
// the name; a file nobody may write (also through a link); immutable or
// append-only; one the runner may not write; a file with other names in a
// folder another user may write (replacing it would give root's copy of
// what another name may be to that user); another user's entry in a sticky
// folder; another user's file that the runner could not give back, or one
// whose group it could not; something mounted there. Returns none where it
// may.
Refused decideNodeFile(const NodeFolder& folder, const NodeFileState& file);

// Looks at a node file's name in its folder (openNodeFolder of its
// folderOf) without opening anything there for writing, and decides whether
// it may be replaced (`refusal`, the same for a dry run and a real run).
NodeFileState inspectNodeFile(const NodeFolder& folder, const std::string& name);

#endif  // CFGFAN_REFUSAL_H_
