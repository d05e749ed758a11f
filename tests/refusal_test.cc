// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The one decision whether a node file may be replaced, from what a host
// found: each rule, and which wins where several apply.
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
    folder.runner = 1000;
    NodeFileState file;
    c.lay(folder, file);
    EXPECT_EQ(decideNodeFile(folder, file), c.expected) << c.what;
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
