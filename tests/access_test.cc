// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Whole runs of the binary on who may read, write and own a node file: the
// new file is private until it has the node file's access, a replaced file
// keeps its owner, mode, ACL and attributes, a new one gets the
// configuration's permissions, and what the runner may not replace is left
// alone, the dry run saying so too.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>

#include "console.h"
#include "expected_output.h"
#include "run_binary.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST(Access, TheNewFileIsPrivateUntilItHasTheNodeFilesAccess) {
  if (straceProgram().empty()) GTEST_SKIP() << "strace is not installed";
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", nodeText("1"));
  fs::permissions(dir / "NODE1.CFG", fs::perms(0640));
  writeFile(dir / "NODE2.CFG", "Password=secret");
  fs::permissions(dir / "NODE2.CFG", fs::perms(0600));
  ASSERT_EQ(lsetxattr((dir / "NODE2.CFG").c_str(), "user.door", "kept", 4, 0), 0);
  writeFile(dir / "NODE4.CFG", "old");
  fs::permissions(dir / "NODE4.CFG", fs::perms(0664));
  writeFile(dir / "NODE5.CFG", "old");
  fs::permissions(dir / "NODE5.CFG", fs::perms(0644));

  RunResult r;
  const mode_t mask = umask(022);
  const std::vector<std::string> trace = traceRun(
      dir.path, {"NODE1.CFG", kTmpl, "5"}, "openat,fchown,fsetxattr,fremovexattr,fchmod,write", &r);
  umask(mask);
  ASSERT_EQ(r.status, 0) << r.err;

  // Each new file: made with O_EXCL and a mode that lets no one else in,
  // and given the old file's owner, attributes and mode before its first
  // byte is written. The owner and group are the runner's already, so no
  // fchown is asked; the folder gives new files no ACL, so none is taken
  // off; and where the umask leaves the old file's mode whole, the new file
  // is made with it, which it lets nobody in who may not read the old.
  struct Expected {
    std::string node, mode;
    Names before;  // the calls on the new file before its first write
  };
  const Expected files[] = {
      {"NODE2.CFG", "0600", {"fsetxattr"}},
      {"NODE3.CFG", "0640", {}},            // new: the configuration's mode
      {"NODE4.CFG", "0600", {"fchmod"}},    // the umask would take its group's write
      {"NODE5.CFG", "0644", {}},
  };
  for (const Expected& f : files) {
    const std::string temporary = f.node + ".cfgfan-";
    std::size_t opened = trace.size();
    std::string fd;
    for (std::size_t i = 0; i < trace.size() && opened == trace.size(); ++i) {
      std::smatch m;
      if (trace[i].rfind("openat(", 0) == 0 && trace[i].find(temporary) != std::string::npos &&
          std::regex_search(trace[i], m, std::regex(", (0[0-7]+)\\) = ([0-9]+)<"))) {
        EXPECT_NE(trace[i].find("O_EXCL"), std::string::npos) << trace[i];
        EXPECT_EQ(m[1].str(), f.mode) << trace[i];
        fd = m[2].str() + "<";
        opened = i;
      }
    }
    ASSERT_LT(opened, trace.size()) << f.node;
    Names calls;
    std::size_t i = opened + 1;
    for (; i < trace.size(); ++i) {
      const std::string& line = trace[i];
      const std::size_t paren = line.find('(');
      if (line.compare(paren + 1, fd.size(), fd) != 0 || line.find(temporary) == std::string::npos)
        continue;
      const std::string call = line.substr(0, paren);
      if (call == "write") break;
      calls.push_back(call);
    }
    EXPECT_LT(i, trace.size()) << f.node << ": never written";
    EXPECT_EQ(calls, f.before) << f.node;
  }
  EXPECT_EQ(statOf(dir / "NODE2.CFG").st_mode & 07777, 0600u);
  EXPECT_EQ(statOf(dir / "NODE4.CFG").st_mode & 07777, 0664u);
  EXPECT_EQ(statOf(dir / "NODE5.CFG").st_mode & 07777, 0644u);
  EXPECT_EQ(attribute(dir / "NODE2.CFG", "user.door"), "kept");
  EXPECT_EQ(readFile(dir / "NODE2.CFG"), nodeText("2"));
}

TEST(Access, ANodeFileWhoseOwnerCannotBeGivenBackIsLeftAsItIs) {
  // Root without the capability to give files away is what a root-squashed
  // share makes of root: another user's node file would become root's (or
  // the share's anonymous user's) and its door could no longer read it.
  const Nobody who = nobody();
  if (who.user < 0) GTEST_SKIP() << "the node file belongs to nobody, which needs root";
  const std::string setpriv = fs::exists("/usr/bin/setpriv") ? "/usr/bin/setpriv" : "/bin/setpriv";
  if (!runCommand(setpriv + " --inh-caps=-chown --bounding-set=-chown true"))
    GTEST_SKIP() << "setpriv cannot drop a capability here";
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", nodeText("1"));
  writeFile(dir / "NODE2.CFG", "nobody's");
  fs::permissions(dir / "NODE2.CFG", fs::perms(0640));
  ASSERT_EQ(chown((dir / "NODE2.CFG").c_str(), static_cast<uid_t>(who.user), static_cast<gid_t>(who.group)), 0);
  writeFile(dir / "NODE3.CFG", "root's");
  RunOptions options;
  options.wrapper = {setpriv, "--inh-caps=-chown", "--bounding-set=-chown"};
  const std::string warning = "Warning: Unable to open NODE2.CFG for writing!\nReason: " +
                              std::string(kOtherUsersFile) + "\n";
  for (const bool dry : {true, false}) {
    const RunResult r = runBinary(dir.path, {dry ? "-n" : "--", "NODE1.CFG", kTmpl, "3"}, options);
    EXPECT_EQ(r.err, warning + notWritten(1, 2, dry)) << (dry ? "dry run" : "real run");
    EXPECT_EQ(r.status, 4);
  }
  EXPECT_EQ(readFile(dir / "NODE2.CFG"), "nobody's");
  EXPECT_EQ(statOf(dir / "NODE2.CFG").st_uid, static_cast<uid_t>(who.user));
  EXPECT_EQ(readFile(dir / "NODE3.CFG"), nodeText("3"));
  EXPECT_EQ(pendingFilesIn(dir.path), 0u);
}

TEST(Access, AnOwnerThatTheFileSystemRefusesIsNoReplacement) {
  // Where only the share knows (it maps root to its anonymous user), the
  // refusal comes when the owner is given: the same words, nothing left.
  const Nobody who = nobody();
  if (who.user < 0) GTEST_SKIP() << "the node file belongs to nobody, which needs root";
#if !defined(CFGFAN_FAULT_SHIM) || defined(CFGFAN_SANITIZED)
  GTEST_SKIP() << "no fault library for this build";
#else
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", nodeText("1"));
  writeFile(dir / "NODE2.CFG", "nobody's");
  ASSERT_EQ(chown((dir / "NODE2.CFG").c_str(), static_cast<uid_t>(who.user), static_cast<gid_t>(who.group)), 0);
  RunOptions options;
  options.environment = {"LD_PRELOAD=" CFGFAN_FAULT_SHIM, "CFGFAN_FAULT=fchown:1:" + std::to_string(EPERM)};
  const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "2"}, options);
  EXPECT_EQ(r.err, "Warning: Unable to open NODE2.CFG for writing!\nReason: " + std::string(kOtherUsersFile) +
                       "\n" + notWritten(1, 1));
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(readFile(dir / "NODE2.CFG"), "nobody's");
  EXPECT_EQ(pendingFilesIn(dir.path), 0u);
#endif
}

TEST(Access, ANewNodeFileGetsTheConfigurationsPermissions) {
  struct Case { unsigned source, mask, expected; };
  const Case cases[] = {
      {0600, 022, 0600}, {0644, 022, 0644}, {0664, 027, 0640},
      {0666, 0, 0666},   {04755, 022, 0755}, {02770, 0, 0770},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir / "NODE1.CFG", nodeText("1"));
    ASSERT_EQ(chmod((dir / "NODE1.CFG").c_str(), c.source), 0);
    RunOptions options;
    options.umask = static_cast<int>(c.mask);
    const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "2"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(statOf(dir / "NODE2.CFG").st_mode & 07777, c.expected)
        << std::oct << c.source << " less " << c.mask;
  }
}

TEST(Access, AReplacedNodeFileKeepsItsAclAndAttributes) {
  ScratchDir dir;
  writeFile(dir / "NODE1.CFG", nodeText("1"));
  writeFile(dir / "NODE2.CFG", "old");
  fs::permissions(dir / "NODE2.CFG", fs::perms(0640));
  if (!runCommand("setfacl -m u:nobody:rw " + (dir / "NODE2.CFG").string()))
    GTEST_SKIP() << "setfacl is not installed, or the file system has no ACLs";
  ASSERT_EQ(lsetxattr((dir / "NODE2.CFG").c_str(), "user.door", "kept", 4, 0), 0);
  const struct stat before = statOf(dir / "NODE2.CFG");
  const std::string acl = attribute(dir / "NODE2.CFG", "system.posix_acl_access");
  ASSERT_NE(acl, "(none)");

  const RunResult r = runBinary(dir.path, {"NODE1.CFG", kTmpl, "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  const struct stat after = statOf(dir / "NODE2.CFG");
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);  // the mask stays the group's bits
  EXPECT_EQ(attribute(dir / "NODE2.CFG", "system.posix_acl_access"), acl);
  EXPECT_EQ(attribute(dir / "NODE2.CFG", "user.door"), "kept");
  EXPECT_EQ(readFile(dir / "NODE2.CFG"), nodeText("2"));
}

// A scene where a node file may or may not be replaced, run as root or as
// nobody: the dry run must give the same warnings and status as the real
// run, and a refused file must stay as it was. Each row is a test of its
// own, so that a row that cannot run here says so by name.
struct RefusalCase {
  std::string what;
  bool asNobody;
  std::string config, node;  // the configuration file and node 2's file
  std::function<bool(const fs::path&)> prepare;  // false: the scene cannot be made here
  std::string reason;   // empty: node 2 is written
  unsigned mode = 0;    // when written, the mode it gets
  bool ownedByRunner = false;
  int group = -1;       // run in this group, not nobody's own
  bool byFolder = false;  // the reason is node 2's folder's
};

std::function<bool(const fs::path&)> oldFile(unsigned mode) {
  return [mode](const fs::path& node) {
    writeFile(node, "old");
    return chmod(node.c_str(), mode) == 0;
  };
}

std::vector<RefusalCase> refusalCases() {
  const std::string longName = std::string(245, 'N');
  return {
      {"another user's file the runner may not write", true, "NODE1.CFG", "NODE2.CFG",
       oldFile(0644), "Permission denied"},
      // Replaced, it would become the runner's, and its owner would lose it.
      {"another user's file the runner may write", true, "NODE1.CFG", "NODE2.CFG",
       oldFile(06666), kOtherUsersFile},
      {"root's own setuid file", false, "NODE1.CFG", "NODE2.CFG", oldFile(06664), "", 06664},
      // nobody may write it through the group, but it is user 1234's.
      {"another user's file the runner may write through its group", true, "NODE1.CFG",
       "NODE2.CFG",
       [](const fs::path& node) {
         writeFile(node, "old");
         return chown(node.c_str(), 1234, 5000) == 0 && chmod(node.c_str(), 0660) == 0;
       },
       kOtherUsersFile, 0, false, 5000},
      {"another user's file in a sticky folder", true, "NODE1.CFG", "NODE2.CFG",
       [](const fs::path& node) {
         writeFile(node, "old");
         return chmod(node.c_str(), 0666) == 0 && chown(node.parent_path().c_str(), 0, 0) == 0 &&
                chmod(node.parent_path().c_str(), 01777) == 0;
       },
       kStickyFolder},
      {"the runner's own file in a sticky folder", true, "NODE1.CFG", "NODE2.CFG",
       [](const fs::path& node) {
         const Nobody who = nobody();
         writeFile(node, "old");
         return chown(node.c_str(), static_cast<uid_t>(who.user), static_cast<gid_t>(who.group)) == 0 &&
                chmod(node.parent_path().c_str(), 01777) == 0;
       },
       "", 0644, true},
      {"an immutable file", false, "NODE1.CFG", "NODE2.CFG",
       [](const fs::path& node) {
         writeFile(node, "old");
         return runCommand("chattr +i " + node.string());
       },
       kImmutableFile},
      {"an append-only file", false, "NODE1.CFG", "NODE2.CFG",
       [](const fs::path& node) {
         writeFile(node, "old");
         return runCommand("chattr +a " + node.string());
       },
       kImmutableFile},
      {"a missing node folder", false, "node1/DOOR.CFG", "node2/DOOR.CFG",
       [](const fs::path&) { return true; }, "The folder node2 does not exist; -m makes it"},
      {"a node name near the longest a name may be", false, longName + "1.CFG",
       longName + "2.CFG", oldFile(0640), "", 0640},
  };
}

// A row is shown by its words, not its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

class AccessRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(AccessRefusal, TheDryRunRefusesWhatTheRealRunRefuses) {
  const RefusalCase& c = GetParam();
  const Nobody who = nobody();
  if (c.asNobody && who.user < 0) GTEST_SKIP() << c.what << ": runs as nobody, which needs root";
  if (c.asNobody) {
    if (const std::string why = whyCannotRunAs(who.user, who.group); !why.empty())
      GTEST_SKIP() << c.what << ": " << why;
  }
  ScratchDir real, dry;
  bool made = true;
  for (const ScratchDir* d : {&real, &dry}) {
    fs::create_directories((d->path / c.config).parent_path());
    writeFile(d->path / c.config, nodeText("1"));
    // The runner's own folder: none but the runner and root may write it.
    if (c.asNobody && chown(d->path.c_str(), static_cast<uid_t>(who.user), static_cast<gid_t>(who.group)) != 0)
      made = false;
    made = made && c.prepare(d->path / c.node);
  }
  const auto restore = [&] {
    for (const ScratchDir* d : {&real, &dry}) {
      runCommand("chattr -i -a " + (d->path / c.node).string());
      fs::permissions(d->path, fs::perms(0755));
    }
  };
  if (!made) {
    restore();
    GTEST_SKIP() << c.what << ": the scene cannot be made here (chattr needs root and ext4, "
                    "chown needs root)";
  }
  RunOptions options;
  if (c.asNobody) {
    options.user = who.user;
    options.group = c.group >= 0 ? c.group : who.group;
  }
  const struct stat before = statOf(real.path / c.node);
  const RunResult r = runBinary(real.path, {c.config, kTmpl, "2"}, options);
  const RunResult d = runBinary(dry.path, {"-n", c.config, kTmpl, "2"}, options);
  const std::string warning =
      c.reason.empty() ? ""
                       : "Warning: Unable to open " + c.node + " for writing!\nReason: " +
                             c.reason + "\n";
  const std::string folderReason = c.byFolder ? c.reason + " (folder node2)" : "";
  EXPECT_EQ(r.err, c.reason.empty() ? "" : warning + notWritten(1, 1, false, folderReason));
  EXPECT_EQ(d.err, c.reason.empty() ? "" : warning + notWritten(1, 1, true, folderReason));
  EXPECT_EQ(r.status, c.reason.empty() ? 0 : 4);
  EXPECT_EQ(d.status, r.status);
  const struct stat after = statOf(real.path / c.node);
  if (c.reason.empty()) {
    EXPECT_EQ(readFile(real.path / c.node), nodeText("2"));
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, c.ownedByRunner ? static_cast<uid_t>(who.user) : before.st_uid);
  } else if (before.st_ino != 0) {
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readFile(real.path / c.node), "old");
  }
  EXPECT_EQ(pendingFilesIn(real.path), 0u);
  restore();
}

INSTANTIATE_TEST_SUITE_P(Access, AccessRefusal, testing::ValuesIn(refusalCases()),
                         [](const auto& row) { return testNameOf(row.param.what); });

}  // namespace
