// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The rules on who may write a folder, on the steps a walk may take through
// folders others may write, and on what a link there may lead to: asked by
// the host's walk at every step and by the decision on a node file, on the
// facts the host found (FolderWriters).
#ifndef CFGFAN_FOLDER_WRITERS_H_
#define CFGFAN_FOLDER_WRITERS_H_

#include <cstdint>

#include "refused.h"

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

#endif  // CFGFAN_FOLDER_WRITERS_H_
