// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The decisions on who may write a folder, on the steps a walk may take,
// and on whether a node file may be replaced: the same for a dry run and a
// real run, on every host.
#ifndef CFGFAN_REFUSAL_H_
#define CFGFAN_REFUSAL_H_

#include <cstdint>

#include "refused.h"

struct NodeFolder;
struct NodeFileState;

// Whether `user` (not root) may write in the folder.
bool mayWrite(const FolderWriters& folder, std::int64_t user);

// Whether anyone but `runner` and root may write in the folder.
bool othersMayWrite(const FolderWriters& folder, std::int64_t runner);

// Whether a walk may step from a folder into an entry of it (a folder, or a
// link there) owned by `entryOwner`: where others may write the folder, only
// into one of theirs, since they may have renamed it into its place; in a
// sticky folder also into one of the runner's or root's, where the folder is
// theirs. Returns the refusal, or none.
Refused stepRefusal(const FolderWriters& from, std::int64_t entryOwner, std::int64_t runner);

// Whether a link owned by `linkOwner` in a folder binds what the walk
// reaches through it to the folder's writers: where others may write the
// folder, but for root's or the runner's link in a sticky folder.
bool linkBinds(const FolderWriters& folder, std::int64_t linkOwner, std::int64_t runner);

// Whether the writers a walk is bound to (`boundTo`) may pass a folder of
// `owner` with permission bits `mode` (with an ACL: `hasAcl`): one of
// theirs; on a walk to a file to be read (`reading`), also one its group
// and everyone may search, with no ACL to say otherwise.
bool passableFor(const FolderWriters& boundTo, std::int64_t owner, std::uint32_t mode, bool hasAcl, bool reading);

// Whether the writers of a folder may read a file of `owner` with
// permission bits `mode` (with an ACL: `hasAcl`) that a link, or another
// name, there leads to: one of theirs, or one its group and everyone may
// read, with no ACL to say otherwise.
bool readableFor(const FolderWriters& writers, std::int64_t owner, std::uint32_t mode, bool hasAcl);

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
