// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The host services cfgfan needs, and all that knows the host: its
// arguments, file identity and inspection, replacing a node file with its
// owner, mode, ACL and attributes, syncing, and signals. Files are always
// opened in binary mode; the DOS text rules (CR LF, Ctrl-Z) are applied by
// cfgfan's own code, so every host writes the same bytes.
//
// A node file is replaced through a new file beside it (Replacement). The
// states a replacement passes through, and what an interrupt finds in each:
//  1. begun: the new file's name is on the list of pending files before the
//     file is made, so a signal at any moment after removes it (or finds
//     no file yet, and removes nothing);
//  2. written, its writeback started, then closed (synced first when
//     durable, on one of the threads that sync a batch while the next is
//     written): still on the list, its node file untouched;
//  3. finished: renamed over the node file, then taken off the list; a
//     signal between the two finds no file under that name;
//  4. abandoned: removed, then taken off the list.
// The list holds at most kMaxPendingReplacements names, each set and
// cleared with one atomic store (under a lock on Windows, whose handler runs
// on a thread of its own), so the handler never sees half of one. Only the
// thread that runs the program sets or clears a name; the threads that sync
// never touch the list and never take a signal.
#ifndef CFGFAN_PLATFORM_H_
#define CFGFAN_PLATFORM_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "refused.h"

// The arguments that follow the program's name on its command line. On
// Windows the program splits its own command line (splitCommandTail); on
// POSIX hosts the shell has split it already.
std::vector<std::string> commandLineArguments(int argc, char** argv);

struct SourceFile;

// Opens a configuration file for reading, and tells what the node files
// need of it (`source`), from the file opened. Blanks at the start of the
// name are ignored. Returns false for a missing, unreadable or directory
// name, and on POSIX for anything but a regular file (opened without
// waiting), with the host's words or cfgfan's for why in `reason`.
bool openForReading(std::ifstream& file, const std::string& name, std::string& reason, SourceFile& source);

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
  // The permissions a new node file gets: the configuration file's
  // permission bits for user, group and others, less the umask (POSIX).
  std::uint32_t newMode = 0;
  // The permission bits the runner's umask takes from a file it makes;
  // unknown, every one.
  std::uint32_t umask = 0777;
  // Its owner and group, which a new node file gets where the runner may
  // give them (POSIX; -1 where the host has none).
  std::int64_t owner = -1, group = -1;
};

// What a regular configuration file's name leads to now: its size and time
// of last change, to tell whether it changed while it was read. `known` is
// false for anything but a regular file, whose reads cannot be checked so.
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

SourceStamp stampSource(const std::string& name);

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
  // A file made in it gets no ACL from it, and nobody but the runner or root
  // could make it give one (only a folder's owner may): its new files need
  // no ACL taken off (POSIX).
  bool givesNoAcl = false;
  // A file made in it gets the mode asked for, less the umask, and no less
  // (a file system of this machine; not a share, whose server may take more).
  bool makesAskedModes = false;
  // The folder itself: its volume tells a file mounted on a name, and the
  // whole identity lets a run list it once.
  FileIdentity identity;
  std::size_t longestName = 255;  // the longest name it takes
  bool absent = false;            // a part of its path does not exist
};

// Opens the folder `name` (folderOf of a node file's name). Each part of its
// path is opened in turn and never left through a link that stands in
// another user's folder (not root's, not the runner's) for a folder or file
// of anyone else: such a folder gets kUnsafeLink as its refusal. A folder
// that cannot be opened, written, searched and read, or that is immutable
// or append-only, gets the reason as its refusal. Close it with
// closeNodeFolder once every replacement in it has finished.
NodeFolder openNodeFolder(const std::string& name, const RunnerFacts& runner);

void closeNodeFolder(NodeFolder& folder);

// Puts a folder's entries (the renames into it) on the disk. Returns false
// with the reason when that fails.
bool syncNodeFolder(const NodeFolder& folder, std::string& reason);

// A node file opened to be compared with what a run would write there.
struct NodeReading {
  std::intptr_t handle = -1;
  FileIdentity identity;     // the file its name leads to (inspectNodeReading)
  bool missing = false;      // nothing is at its name (or in its folder's)
  std::string reason;        // why it cannot be read
  std::uint64_t offset = 0;  // how much of it has been read
  // A link or another name that leads where the folder's other writers may
  // not read: never read, and so not in step.
  bool notTheirs = false;
};

// Opens the node file `name` in `folder` (openNodeFolder of its folderOf)
// for reading, whether or not the run could write there: a link at its name
// is followed, but only to a regular file, never to a device or FIFO that
// opening could set off. Returns false with `missing` where nothing is
// there (also a link that leads nowhere, or no folder), else with the reason.
bool openNodeFileForReading(const NodeFolder& folder, const std::string& name, NodeReading& reading);

// Tells whether the node file opened for reading is a regular file (else
// false, with the reason) and which file it is (`identity`). Asked only of
// a file whose bytes are not what they would be, or as many as the
// configuration file's, so that comparing a file in step costs no more than
// reading it; opening a folder or a FIFO at the name itself succeeds, and
// reading it fails (a FIFO is never read: whatever a writer feeds it, it
// is not in step) or differs.
bool inspectNodeReading(NodeReading& reading);

// Reads the next `size` bytes of the node file, at most. Returns how many
// (0 at its end), or -1 with the reason (a FIFO or socket: "Not a regular
// file", kNotRegularFile in console.h).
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

// The most files a batch holds, and the most replacements that may be
// pending at once, between beginReplacement and their finishReplacement or
// abandonReplacement: two batches, one written while the one before it is
// synced.
inline constexpr std::size_t kBatchFiles = 1024;
inline constexpr std::size_t kMaxPendingReplacements = 2 * kBatchFiles;

// How many files a batch may hold in this process: kBatchFiles, less where
// the limit on open files allows fewer (each file of the two batches and
// its folder may hold a descriptor), once the soft limit is raised as far
// as that needs and the hard limit allows.
std::size_t pendingReplacementLimit();

// A node file being replaced. Its new content goes into a temporary file
// beside it, which is renamed over it only when complete, so that the node
// file is at every moment either its old bytes or its new ones (the states
// it passes through are at the top of this file).
struct Replacement {
  std::intptr_t folder = -1;        // its NodeFolder's handle
  std::filesystem::path target;     // the node file: in the folder, or whole
  std::filesystem::path temporary;  // the new file while it exists, likewise
  std::intptr_t handle = -1;        // its open descriptor or handle
  int slot = -1;                    // its place on the list of pending files
  bool made = false;                // the temporary file was made
  bool busy = false;                // not made for want of a free descriptor
  std::uint32_t specialBits = 0;    // setuid and setgid, given again once written
  // The old node file, open while its access is read and given to the new
  // file, and what its status and the new file's say (POSIX): every
  // decision on the new file's owner, group and mode is made from these.
  std::intptr_t oldHandle = -1;
  bool oldOnlyLooked = false;  // opened only to look at: attributes by /proc's name
  std::string oldAttributes;   // the names of its extended attributes
  struct Access {
    std::int64_t owner = -1, group = -1;
    std::uint32_t mode = 0;
  } oldAccess, newAccess;
  std::string capability;    // a file capability, given again once written
  std::string reason;        // why the step that failed did
  bool closedWhole = false;  // closed, and synced when asked (closeReplacement)
  // The temporary file's name in its folder, where it could not be removed,
  // and why: the sysop is told, to remove it.
  std::string leftBehind, leftBehindReason;
};

// Creates a new, empty temporary file beside the node file `name` in
// `folder`, never opening or following anything that exists already, and
// gives it, before any content, who may read and write the node file: an
// existing regular file's owner, group, mode, ACL (none where it had none)
// and extended attributes (setuid and setgid only when owner and group are
// both kept), or a new file's `source.newMode`. `serial`, different for
// each node of a run, keeps the temporary names of one folder apart.
// Returns false, leaving nothing behind, when it cannot be made (`made`
// false; `busy` when only a descriptor was lacking) or given the old file's
// access (`made` true).
bool beginReplacement(Replacement& replacement, const NodeFolder& folder,
                      const std::string& name, const NodeFileState& old,
                      const SourceFile& source, long long serial);

// Writes the pieces, in order, to the temporary file, in one call where the
// host has one. Returns false when not all of them could be written (a full
// disk, a size limit).
bool writeReplacement(Replacement& replacement, const std::vector<std::string_view>& pieces);

// Starts writing the temporary file's data to the disk without waiting, so
// that many files written in a row reach the disk together.
void startWriteback(Replacement& replacement);

// Gives the temporary file again what its first write took from it (setuid,
// setgid, a file capability), then, when `durable`, puts its data and
// metadata on the disk; on Windows it is closed too, on POSIX it stays open
// (and locked: no later run takes it for a stopped run's) until
// finishReplacement. Returns false when any of it fails.
bool closeReplacement(Replacement& replacement, bool durable);

// Runs `start` with every signal kept off the calling thread, so that the
// threads it starts inherit that and never take a signal, not even in their
// first instant: the process's handler runs only on the thread that owns
// the list of pending files. The calling thread's mask is as it was after.
void withSignalsBlocked(const std::function<void()>& start);

// Renames the temporary file over the node file and closes it, its lock
// held until the rename is done: one synced whole (`durable`) is closed
// after the rename, one not synced before it, since only its close reports
// what a share could not write. Returns false when the rename, or that
// close, fails; the temporary file is then removed (`leftBehind` where it
// could not be) and the node file keeps its old bytes.
bool finishReplacement(Replacement& replacement, bool durable);

// Closes and removes the temporary file; the node file keeps its old bytes.
void abandonReplacement(Replacement& replacement);

// How long ago a stopped run's file must have changed last before it is
// taken for one: a run on another machine of a share, whose lock this
// machine does not see, finishes each of its files within it.
inline constexpr std::chrono::seconds kStoppedRunAge{600};

// The temporary files that stopped runs of cfgfan left in a node folder:
// the entries whose names `ours` accepts that are regular files with no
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
Leftovers findLeftovers(const NodeFolder& folder, const std::function<bool(const std::string&)>& ours,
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
