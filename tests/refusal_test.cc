// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The one decision whether a node file may be replaced, from what a host
// found: each rule, and which wins where several apply.
#include "folder_writers.h"
#include "refusal.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform.h"

namespace {

TEST(Refusal, EachHostsFactsAreDecidedInOneOrder) {
  struct Case {
    std::string what;
    std::function<void(NodeFolder&, NodeFileState&)> lay;
    Refused expected;
  };
  const auto regular = [](NodeFileState& f) {
    f.kind = FileKind::kRegular;
    f.owner = f.entryOwner = 1000;
  };
  const Case cases[] = {
      {"a new node file", [](NodeFolder&, NodeFileState&) {}, {}},
      {"the runner's own file", [&](NodeFolder&, NodeFileState& f) { regular(f); }, {}},
      {"the folder's refusal before all else",
       [&](NodeFolder& d, NodeFileState& f) {
         d.refusal = {Refusal::kLinkOut};
         f.kind = FileKind::kFolder;
       },
       {Refusal::kLinkOut}},
      {"a look that failed", [](NodeFolder&, NodeFileState& f) { f.lookError = 36; }, hostRefusal(36)},
      {"a folder at the name", [](NodeFolder&, NodeFileState& f) { f.kind = FileKind::kFolder; },
       {Refusal::kFolderAtName}},
      {"a FIFO at the name", [](NodeFolder&, NodeFileState& f) { f.kind = FileKind::kOther; },
       {Refusal::kNotRegular}},
      {"read-only before immutable and not writable",
       [&](NodeFolder&, NodeFileState& f) {
         regular(f);
         f.readOnly = f.immutable = true;
         f.writeError = 13;
       },
       {Refusal::kFileReadOnly}},
      {"immutable before not writable",
       [&](NodeFolder&, NodeFileState& f) {
         regular(f);
         f.immutable = true;
         f.writeError = 13;
       },
       {Refusal::kFileImmutable}},
      {"not writable before a sticky folder's rule",
       [&](NodeFolder& d, NodeFileState& f) {
         regular(f);
         d.stickyForOthers = true;
         f.writeError = 13;
       },
       hostRefusal(13)},
      {"another user's entry in a sticky folder",
       [&](NodeFolder& d, NodeFileState& f) {
         regular(f);
         d.stickyForOthers = true;
         d.runner = 1001;
         d.givesAway = true;
       },
       {Refusal::kStickyEntry}},
      {"another user's file the runner cannot give back",
       [&](NodeFolder& d, NodeFileState& f) {
         regular(f);
         d.runner = 1001;
         f.mountedError = 16;
       },
       {Refusal::kOthersFile}},
      {"another user's file the runner gives back", [&](NodeFolder& d, NodeFileState& f) {
         regular(f);
         d.runner = 0;
         d.givesAway = true;
       },
       {}},
      {"something mounted at the name",
       [&](NodeFolder&, NodeFileState& f) {
         regular(f);
         f.mountedError = 16;
       },
       hostRefusal(16)},
      {"a link to a read-only file",
       [](NodeFolder&, NodeFileState& f) {
         f.kind = FileKind::kLink;
         f.target = FileKind::kRegular;
         f.readOnly = true;
       },
       {Refusal::kFileReadOnly}},
      {"a link to a folder is replaced, whatever that folder's mode",
       [](NodeFolder&, NodeFileState& f) {
         f.kind = FileKind::kLink;
         f.target = FileKind::kFolder;
         f.readOnly = true;
       },
       {}},
      {"a file with other names where another user may write the folder",
       [&](NodeFolder& d, NodeFileState& f) {
         regular(f);
         f.names = 2;
         d.writers.everyoneWrites = true;
       },
       {Refusal::kHasOtherNames}},
      {"a file with other names where only the runner may write the folder",
       [&](NodeFolder& d, NodeFileState& f) {
         regular(f);
         f.names = 2;
         d.writers.owner = 1000;
       },
       {}},
      {"the runner's file of a group it could not give the new file",
       [&](NodeFolder& d, NodeFileState& f) {
         regular(f);
         f.group = 5000;
         d.newFileGroup = 100;
         d.runnerGroups = {100, 200};
       },
       {Refusal::kOthersGroup}},
      {"the runner's file of another group of its own",
       [&](NodeFolder& d, NodeFileState& f) {
         regular(f);
         f.group = 200;
         d.newFileGroup = 100;
         d.runnerGroups = {100, 200};
       },
       {}},
      {"a link that is another user's entry in a sticky folder",
       [](NodeFolder& d, NodeFileState& f) {
         f.kind = FileKind::kLink;
         f.entryOwner = 1000;
         d.stickyForOthers = true;
         d.runner = 1001;
       },
       {Refusal::kStickyEntry}},
  };
  for (const Case& c : cases) {
    NodeFolder folder;
    folder.ownersKnown = true;
    folder.runner = 1000;
    NodeFileState file;
    c.lay(folder, file);
    EXPECT_EQ(decideNodeFile(folder, file), c.expected) << c.what;
  }
}

// Who may write a folder and where a walk may step, for the runner 1000 and
// users that no account has (so that no group lists them).
TEST(Refusal, WhoMayWriteAFolderAndWhereAWalkMayStep) {
  struct Case {
    std::string what;
    FolderWriters folder;
    std::int64_t user;  // mayWrite's
    bool mayWrite, othersMayWrite;
    std::int64_t entryOwner;  // stepRefusal's, from the folder into an entry of this owner's
    Refused step;
  };
  const auto writers = [](std::int64_t owner, bool everyone, bool sticky, std::vector<std::int64_t> users,
                          std::vector<std::int64_t> groups) {
    FolderWriters w;
    w.owner = owner;
    w.group = 4000;
    w.everyoneWrites = everyone;
    w.sticky = sticky;
    w.users = std::move(users);
    w.groups = std::move(groups);
    return w;
  };
  const Refused out{Refusal::kStepOut};
  const Case cases[] = {
      {"the runner's own folder", writers(1000, false, false, {}, {}), 1000, true, false, 0, {}},
      {"root's folder", writers(0, false, false, {}, {}), 0, false, false, 4321, {}},
      {"another user's folder, into that user's entry", writers(1234, false, false, {}, {}), 1234, true, true, 1234,
       {}},
      {"another user's folder, into root's entry", writers(1234, false, false, {}, {}), 1000, false, true, 0, out},
      {"a folder everyone may write, into anyone's entry", writers(0, true, false, {}, {}), 4321, true, true, 4321,
       {}},
      {"root's sticky folder everyone may write, into the runner's entry", writers(0, true, true, {}, {}), 4321,
       true, true, 1000, {}},
      // Its owner may rename any entry there.
      {"another's sticky folder everyone may write, into root's entry", writers(1234, true, true, {}, {}), 0, false,
       true, 0, out},
      {"an ACL that names another user", writers(1000, false, false, {1234}, {}), 1234, true, true, 0, out},
      {"an ACL that names the runner and root alone", writers(1000, false, false, {1000, 0}, {}), 4321, false, false,
       0, {}},
      {"an ACL that names a group", writers(1000, false, false, {}, {4000}), 4321, false, true, 4321, out},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mayWrite(c.folder, c.user), c.mayWrite) << c.what;
    EXPECT_EQ(othersMayWrite(c.folder, 1000), c.othersMayWrite) << c.what;
    EXPECT_EQ(stepRefusal(c.folder, c.entryOwner, 1000), c.step) << c.what;
  }
}

TEST(Refusal, WhereALinkInAnotherUsersFolderMayLead) {
  // The board's user 1234 may write the folder a link stands in; the runner
  // is 1000.
  FolderWriters board;
  board.owner = 1234;
  FolderWriters sticky = board;
  sticky.owner = 0;
  sticky.everyoneWrites = sticky.sticky = true;
  FolderWriters own;
  own.owner = 1000;
  EXPECT_TRUE(linkBinds(board, 1234, 1000));
  EXPECT_TRUE(linkBinds(board, 0, 1000)) << "root's link in a folder the board's user may write";
  EXPECT_FALSE(linkBinds(sticky, 0, 1000)) << "root's link in root's /tmp, which only root may rename";
  EXPECT_TRUE(linkBinds(sticky, 1234, 1000));
  EXPECT_FALSE(linkBinds(own, 1000, 1000));

  // A folder on the way, or the file the link leads to, of that owner and
  // mode.
  struct Case {
    std::string what;
    std::int64_t owner;
    std::uint32_t folderMode, fileMode;
    bool hasAcl, passable, passableReading, readable;
  };
  const Case cases[] = {
      {"the board user's own, closed to all", 1234, 0700, 0600, false, true, true, true},
      {"root's, open to all", 0, 0755, 0644, false, false, true, true},
      {"root's, open to all but with an ACL", 0, 0755, 0644, true, false, false, false},
      {"root's, closed to its group", 0, 0705, 0604, false, false, false, false},
      {"root's, open to its group alone", 0, 0750, 0640, false, false, false, false},
      {"root's, private", 0, 0700, 0600, false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(passableFor(board, c.owner, c.folderMode, c.hasAcl, false), c.passable) << c.what;
    EXPECT_EQ(passableFor(board, c.owner, c.folderMode, c.hasAcl, true), c.passableReading) << c.what;
    EXPECT_EQ(readableFor(board, c.owner, c.fileMode, c.hasAcl), c.readable) << c.what;
  }
}

TEST(Refusal, AFolderRefusedIsNotLookedInto) {
  NodeFolder folder;
  folder.refusal = hostRefusal(2);
  const NodeFileState state = inspectNodeFile(folder, "node2/DOOR.CFG");
  EXPECT_EQ(state.refusal, hostRefusal(2));
  EXPECT_TRUE(state.folderRefused);
  EXPECT_EQ(state.kind, FileKind::kNothing);
}

}  // namespace
