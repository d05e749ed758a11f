// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The host services cfgfan needs, and all that knows the host: its
// arguments, file identity and inspection, replacing a node file with its
// owner, mode, ACL and attributes, syncing, and signals. Files are always
// opened in binary mode; the DOS text rules (CR LF, Ctrl-Z) are applied by
// cfgfan's own code, so every host writes the same bytes.

// The life of a node file's new file is written once, in replacement.cc,
// over the primitives of platform_new_file.h.
#ifndef CFGFAN_PLATFORM_H_
#define CFGFAN_PLATFORM_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform_state.h"
#include "refused.h"

// The arguments that follow the program's name on its command line. On
// Windows the program splits its own command line (splitCommandTail); on
// POSIX hosts the shell has split it already.
std::vector<std::string> commandLineArguments(int argc, char** argv);

struct SourceFile;
struct NodeReading;

// Opens a configuration file for reading into `reading` (read with
// readNodeFile, looked at again with stampOpenFile, closed with
// closeNodeFileForReading), and tells what the node files need of it
// (`source`), from the file opened. Blanks at the start of the name are
// ignored. Returns false for a missing, unreadable or directory name, and
// for anything but a regular file (on POSIX opened without waiting), with
// why in `refusal`.
bool openForReading(const std::string& name, Refused& refusal, SourceFile& source, NodeReading& reading);

// Whether `user` is a member of `group` (its own group, or one it is
// listed in).
bool userIsInGroup(std::int64_t user, std::int64_t group);

// Whether the process's standard output is a terminal.
bool standardOutputIsTerminal();

// The host's own words for an error code (errno on POSIX, GetLastError on
// Windows), without a line break at the end.
std::string errorText(int code);

// The error code of the host call that failed last, for errorText.
int lastError();

// Asks the host to back a large buffer about to be filled with large pages,
// which a file read whole into it takes far fewer faults to fill.
void adviseLargeBuffer(void* buffer, std::size_t size);

// The host's words for memory that ran out.
std::string outOfMemoryText();

// What makes a file itself, whatever its name: device and inode on POSIX,
// volume and file index on Windows.
struct FileIdentity {
  bool known = false;  // false when the name leads to no file
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};

// Whether both identities are known and the same file.
bool sameFile(const FileIdentity& a, const FileIdentity& b);

// The configuration file, as the node files need it.
struct SourceFile {
  // The file read (links followed), and its size: a node file of another
  // size is never it.
  FileIdentity identity;
  std::uint64_t size = 0;
  // How much of it the disk holds; the largest number there is where the
  // host does not tell.
  std::uint64_t allocated = UINT64_MAX;
  HostSource host;  // what a new node file takes from it, on hosts with owners
};

// What an open configuration file is now: its size and time of last change,
// to tell whether it changed while it was read. `known` is false where the
// file cannot tell them.
struct SourceStamp {
  bool known = false;
  std::uintmax_t size = 0;
  std::int64_t changed = 0;
  std::int64_t age = 0;  // nanoseconds since that change, by the host's clock
  // How much later than the time shown the change may have been, in
  // nanoseconds: a file system that keeps whole seconds (a share over
  // sftp) shows a time with none, FAT even seconds only.
  std::int64_t granularity = 0;
  bool operator==(const SourceStamp& other) const {
    return known && other.known && size == other.size && changed == other.changed;
  }
};

// The stamp of the file `reading` holds open (openForReading), asked of
// that file, never of its name: a change made to the very bytes being read
// shows, and a file saved over the name meanwhile is another file.
SourceStamp stampOpenFile(const NodeReading& reading);

// The folder a node file's name stands in, as the name has it: up to and
// with its last separator; empty for a name in the current folder.
std::string folderOf(const std::string& name);

// Whether c ends a folder's name in a path: on POSIX a slash; on Windows a
// backslash, a slash or a drive's colon.
bool isFolderSeparator(char c);

// The runner's own facts, asked of the host once a run: who it is, the
// groups it is in, whether it may give files away (root, with the
// capability to), and the process's number for the temporary names.
// Windows has no such owners: `ownersKnown` is false there, and no owner or
// group rule applies.
struct RunnerFacts {
  bool ownersKnown = false;
  std::int64_t user = -1;
  std::vector<std::int64_t> groups;
  bool givesAway = false;
  unsigned long process = 0;
};

RunnerFacts runnerFacts();

// A folder that node files are written into, opened once for all of its
// node files: on POSIX every look, file, rename and sync in it is made
// relative to the folder that was opened, whatever becomes of its name.
struct NodeFolder {
  std::string name;           // as folderOf gives it
  std::intptr_t handle = -1;  // the open folder, where the host has one
  Refused refusal;            // why nothing may be made in it; none when it may
  // Sticky, and neither the runner's nor the runner root: only the runner's
  // own files in it may be replaced.
  bool stickyForOthers = false;
  // The runner's facts (RunnerFacts), as its rules need them.
  bool ownersKnown = false;
  std::int64_t runner = -1;  // the user the run is for
  // The runner may give a file to another user and group (root, with the
  // capability to); the groups a file it makes may be given otherwise (its
  // own); and the group a new file in the folder gets (the folder's where
  // it is setgid, else the runner's).
  bool givesAway = false;
  std::vector<std::int64_t> runnerGroups;
  std::int64_t newFileGroup = -1;
  FolderWriters writers;      // who may write in it (none known on Windows)
  unsigned long process = 0;  // this process's number, for the temporary names
  // The folder itself: its volume tells a file mounted on a name, and the
  // whole identity lets a run list it once.
  FileIdentity identity;
  bool absent = false;  // a part of its path does not exist
  // Its file system is held in memory (tmpfs): a sync there returns at
  // once, and so is made in turn, never handed to a thread.
  bool syncsAtOnce = false;
  HostFolder host;      // the host's own facts of it, for its own calls
};

// Makes the folder `leaf` in `parent` (openNodeFolder, not refused) for a
// node whose folder is missing, with the mode, owner and group of `like`
// (node 1's folder, opened) where the runner may give them; made private
// first, so that no one else may enter it before. Returns none, or why not.
Refused makeNodeFolder(const NodeFolder& parent, const std::string& leaf, const NodeFolder& like);

// `text`, given in the code page command lines arrive in (Windows' ANSI
// one), as the DOS (OEM) code page has it; empty where the host has no
// such two, or the text cannot be held in the DOS one.
std::string inDosCodePage(const std::string& text);

// Opens the folder `name` (folderOf of a node file's name). Each part of its
// path is opened in turn and never left through a link that stands in
// another user's folder (not root's, not the runner's) for a folder or file
// of anyone else: such a folder gets kUnsafeLink as its refusal. A folder
// that cannot be opened, written, searched and read, or that is immutable
// or append-only, gets the reason as its refusal. Close it with
// closeNodeFolder once every replacement in it has finished.
NodeFolder openNodeFolder(const std::string& name, const RunnerFacts& runner);

// What a folder's file system does with a sync, which decides only how a
// batch is best synced, never what is promised: whether every sync goes
// through one journal (ext4 with its journal, xfs; NTFS), and whether it
// writes a file's data anew elsewhere (btrfs). Where the host cannot tell,
// a journal.
struct SyncFacts {
  bool journaled = true;
  bool copiesOnWrite = false;
};
SyncFacts syncFactsOf(const NodeFolder& folder);

void closeNodeFolder(NodeFolder& folder);

// Puts a folder's entries (the renames into it) on the disk. Returns false
// with the reason when that fails.
bool syncNodeFolder(const NodeFolder& folder, std::string& reason);

// A node file opened to be compared with what a run would write there.
struct NodeReading {
  std::intptr_t handle = -1;
  FileIdentity identity;     // the file its name leads to (inspectNodeReading)
  bool missing = false;      // nothing is at its name (or in its folder's)
  // Why it cannot be read: kNotTheirs for a link or another name that leads
  // where the folder's other writers may not read, never read and so not
  // in step.
  Refused refusal;
  std::uint64_t offset = 0;  // how much of it has been read
};

// Opens the node file `name` in `folder` (openNodeFolder of its folderOf)
// for reading, whether or not the run could write there: a link at its name
// is followed, but only to a regular file, never to a device or FIFO that
// opening could set off. Returns false with `missing` where nothing is
// there (also a link that leads nowhere, or no folder), else with the reason.
bool openNodeFileForReading(const NodeFolder& folder, const std::string& name, NodeReading& reading);

// Tells whether the node file opened for reading is a regular file (else
// false, with the refusal) and which file it is (`identity`). Asked only of
// a file whose bytes are not what they would be, or as many as the
// configuration file's, so that comparing a file in step costs no more than
// reading it; opening a folder or a FIFO at the name itself succeeds, and
// reading it fails (a FIFO is never read: whatever a writer feeds it, it
// is not in step) or differs.
bool inspectNodeReading(NodeReading& reading);

// Reads the next `size` bytes of the node file, at most. Returns how many
// (0 at its end), or -1 with the refusal (a FIFO or socket: kNotRegular).
long long readNodeFile(NodeReading& reading, char* buffer, std::size_t size);

void closeNodeFileForReading(NodeReading& reading);

// The setuid and setgid bits of a file's mode.
inline constexpr std::uint32_t kSetuidBit = 04000, kSetgidBit = 02000;
inline constexpr std::uint32_t kPrivilegeBits = kSetuidBit | kSetgidBit;

// What stands at a node file's name itself (a link's own kind, not what it
// leads to).
enum class FileKind { kNothing,
                      kRegular,
                      kFolder,
                      kLink,
                      kOther };

// What the host finds at a node file's name (lookAtNodeFile), and what
// decideNodeFile makes of it. Facts are looked for only as far as a
// decision can need them: none past a failed look, no write access asked
// of a file nobody may write.
struct NodeFileState {
  FileKind kind = FileKind::kNothing;
  FileKind target = FileKind::kNothing;  // of a link: what it leads to (nothing: nowhere)
  // The file the name leads to, links followed; unknown for a dangling link.
  FileIdentity identity;
  int lookError = 0;             // looking at the name failed (a name too long for the folder too)
  bool readOnly = false;         // of the file or the link's file: nobody may write it
  bool immutable = false;        // immutable or append-only
  int writeError = 0;            // the runner may not write it: the host's code for why
  std::int64_t entryOwner = -1;  // who owns the name itself (a link's owner for a link)
  int mountedError = 0;          // something is mounted at the name: the code a rename gets
  std::uint64_t names = 1;       // how many names (hard links) the file has
  // Of a regular file, what its replacement keeps: the permission bits,
  // owner and group on POSIX hosts (its ACL and extended attributes are
  // read when it is replaced); on Windows the attributes in `mode` (and its
  // ACL, read when it is replaced).
  std::uint32_t mode = 0;
  std::int64_t owner = -1, group = -1;
  // Why the node file may not be replaced (decideNodeFile), the same for a
  // dry run and a real run, and whether that is its folder's refusal.
  Refused refusal;
  bool folderRefused = false;
  // Whether its replacement may be given the file's setuid and setgid bits
  // (in `mode`: kPrivilegeBits, POSIX) and its file capability: not where
  // another user may write the folder.
  bool keepsPrivileges = true;

  // A regular file stands at the name: its replacement keeps who may read it.
  bool regular() const { return kind == FileKind::kRegular; }
};

// Looks at a node file's name in its folder (openNodeFolder of its
// folderOf, not refused) without opening anything there for writing, and
// reports what it finds; inspectNodeFile decides.
NodeFileState lookAtNodeFile(const NodeFolder& folder, const std::string& name);

// The largest file the process may write (its file size limit), or the
// largest number there is where it has none; and the host's words for a
// file larger than that.
std::uint64_t fileSizeLimit();
std::string fileTooLargeText();

// The most new files that may be pending at once, between their
// beginReplacement and their finishReplacement or abandonReplacement: the
// length of the list the interrupt handler reads.
inline constexpr std::size_t kMaxPendingReplacements = 2048;

// Raises the soft limit on open files towards `wanted`, as far as the hard
// limit allows. Returns the limit then, or the largest number there is
// where the host sets none (or does not tell).
std::size_t openFileLimit(std::size_t wanted);

// Runs `start` with every signal kept off the calling thread, so that the
// threads it starts inherit that and never take a signal, not even in their
// first instant: the process's handler runs only on the thread that owns
// the list of pending files. The calling thread's mask is as it was after.
void withSignalsBlocked(const std::function<void()>& start);

// How long ago a stopped run's file must have changed last before it is
// taken for one: a run on another machine of a share, whose lock this
// machine does not see, finishes each of its files within it.
inline constexpr std::chrono::seconds kStoppedRunAge{600};

// The temporary files that stopped runs of cfgfan left in a node folder:
// the entries whose names `ours` accepts (telling the name of the node file
// each was made beside, empty for none) that are regular files with no
// other name, changed last longer than kStoppedRunAge ago, that no running
// cfgfan holds (it locks each of its own until it is renamed), and that are
// the runner's or, for a runner who gives files away, the owner's of the
// node file whose name they extend. Only looked at (never opened for
// writing) without `remove`; with it, each is removed.
struct Leftovers {
  std::vector<std::string> names;  // found (and removed, with `remove`), in the folder
  // Those that could not be removed, and why.
  std::vector<std::string> unremoved, reasons;
};
Leftovers findLeftovers(const NodeFolder& folder,
                        const std::function<bool(std::string_view entry, std::string_view& node)>& ours,
                        bool remove);

// Removes every temporary file still pending, for a run that ends other
// than through its node loop (memory that ran out).
void removePendingFiles();

// Arranges that every signal whose default action ends the process (and,
// on Windows, Ctrl-C, Ctrl-Break and closing the console) removes every
// pending temporary file and then ends the process as it would have; that
// a file size limit makes a write fail instead of ending the process; that
// a closed pipe on standard output makes its writes fail instead of ending
// the process; and that a standard stream closed at the start is never
// taken by a file the run opens. Signals that were ignored when the
// program started stay ignored.
void installInterruptCleanup();

#endif  // CFGFAN_PLATFORM_H_
