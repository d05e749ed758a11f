// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "copy_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "batches.h"
#include "changed_lines.h"
#include "console.h"
#include "exit_status.h"
#include "leftovers.h"
#include "node_bytes.h"
#include "node_text.h"
#include "platform.h"
#include "refusal.h"

namespace {

// The most a node file's bytes are gathered before they are written: a small
// file goes out in one write, a large one in writes of this size.
constexpr std::size_t kChunkSize = 1024 * 1024;


// A stretch of the held text at least this long goes out from the text
// itself, never copied; and a write takes at most this many pieces.
constexpr std::size_t kDirectPiece = 64 * 1024;
constexpr std::size_t kMostPieces = 64;

// The bytes gathered for the node file being written: pieces that go out in
// one write, each a long stretch of the held text or a run of the chunk,
// where shorter stretches and the node's values are copied. The chunk is the
// only buffer, so every byte of a node goes out, or is dropped, before the
// next node's file is begun. Its room is reserved once, so the pieces in it
// stay where they are, and only what is gathered is ever touched.
//
// A node file compared with its new bytes (-c, -u) is read into the chunk a
// piece of `room` at a time instead, and the new bytes are compared with it
// as they come; nothing of them is gathered.
struct NodeOutput {
  std::string chunk;  // the short pieces pending; never more than `room`
  std::size_t room = 0;
  std::vector<std::string_view> pieces;  // what goes out next, in order
  Replacement* file = nullptr;
  bool failed = false;  // a write failed; the rest of the node is dropped
  // Comparing: the file read, how much of the chunk holds its bytes and how
  // much of that was compared, the bytes found alike, and whether a byte
  // differs.
  NodeReading* reading = nullptr;
  std::size_t filled = 0, at = 0;
  std::uint64_t alike = 0;
  bool differs = false;
};

// Reads the next piece of the compared file into the chunk; false at its
// end or when reading fails (`failed`).
bool readPiece(NodeOutput& output) {
  const long long got = readNodeFile(*output.reading, output.chunk.data(), output.room);
  output.failed = got < 0;
  output.filled = got < 0 ? 0 : static_cast<std::size_t>(got);
  output.at = 0;
  return got > 0;
}

// Compares the next new bytes with the file's, up to the first that differs.
void compareOut(NodeOutput& output, std::string_view bytes) {
  while (!bytes.empty() && !output.differs && !output.failed) {
    if (output.at == output.filled && !readPiece(output)) {
      output.differs = !output.failed;  // the file ends before its new bytes do
      return;
    }
    const std::size_t size = std::min(bytes.size(), output.filled - output.at);
    const char* held = output.chunk.data() + output.at;
    // memcmp first, which is fast; the byte that differs only where one does.
    const std::size_t same =
        std::memcmp(bytes.data(), held, size) == 0
            ? size
            : static_cast<std::size_t>(std::mismatch(bytes.begin(), bytes.begin() + size, held).first - bytes.begin());
    output.alike += same;
    output.at += same;
    output.differs = same < size;
    bytes.remove_prefix(size);
  }
}

void writePending(NodeOutput& output) {
  if (output.reading) return;  // compared as it came
  if (!output.pieces.empty() && !output.failed)
    output.failed = !writeReplacement(*output.file, output.pieces);
  output.pieces.clear();
  output.chunk.clear();
}

// Adds bytes to what goes out next: a long stretch of the `held` text as it
// stands, anything else copied into the chunk, which is written out first
// when it would overflow (and bytes too many for it go out at once).
void put(NodeOutput& output, std::string_view bytes, bool held) {
  if (output.reading) {
    compareOut(output, bytes);
    return;
  }
  if (bytes.empty()) return;
  if (held && bytes.size() >= kDirectPiece) {
    output.pieces.push_back(bytes);
  } else if (bytes.size() > output.room) {
    writePending(output);
    output.pieces.push_back(bytes);
    writePending(output);
  } else {
    if (bytes.size() > output.room - output.chunk.size()) writePending(output);
    const char* at = output.chunk.data() + output.chunk.size();
    output.chunk.append(bytes);
    std::string_view* last = output.pieces.empty() ? nullptr : &output.pieces.back();
    if (last && last->data() + last->size() == at)
      *last = std::string_view(last->data(), last->size() + bytes.size());
    else
      output.pieces.emplace_back(at, bytes.size());
  }
  if (output.pieces.size() >= kMostPieces) writePending(output);
}

// Writes the configuration's text with the node's value at every place.
// Returns false when not all of it could be written.
// The output goes to `output.file`, or is compared with `output.reading`.
bool writeNodeText(NodeOutput& output, std::string_view text, const std::vector<NodePlace>& places,
                   long long node, const NodeValues& values) {
  output.failed = false;
  forEachNodePiece(text, places, node, values,
                   [&output](std::string_view bytes, bool held) { put(output, bytes, held); });
  writePending(output);
  return !output.failed;
}

void failJob(NodeJob& job, std::string_view warning, const std::string& reason) {
  job.failed = true;
  job.warning = std::string(warning);
  job.reason = reason;
}

void warnIncomplete(NodeJob& job, const std::string& reason) {
  failJob(job, "Warning: Unable to write " + job.name + " completely!", reason);
}

// Keeps, for the report, the name of a new file that could not be removed.
void keepLeftBehind(NodeJob& job, const Replacement& file) {
  job.leftBehind = file.leftBehind;
  job.leftBehindReason = file.leftBehindReason;
}

// How many node files a run considered, how many it did not write, and
// whether those all share one folder's refusal.
struct Tally {
  long long nodes = 0, failed = 0;
  bool oneFolder = false;
  std::string folder, reason;
  Refused refusal;  // the folder's, where every one is
};

// A run of writing: what it writes (the first six, given in this order),
// and the batches and folders in hand (the rest, set by name).
struct Writing {
  std::string_view text;
  const std::vector<NodePlace>& places;
  const Plan& plan;
  CopyProgress& progress;
  std::ostream& out;
  std::ostream& err;
  SourceFile source = SourceFile();
  // In a check: the configuration file's own line breaks (the load's).
  SourceBreaks breaks = SourceBreaks();
  NodeOutput output = NodeOutput();
  std::uint64_t largest = 0;  // the largest file the run may write
  // The nodes of the batch being written, and of the one before it that is
  // being synced, with their new files.
  Batches batches = Batches();
  // The folders already listed for a stopped run's files, by identity:
  // many node folders may be links to one.
  std::set<std::pair<std::uint64_t, std::uint64_t>> listed = {};
  Tally tally = Tally();
  int status = kExitOk;
  // Node 1's folder, opened where a node's missing folder is made like it.
  std::optional<NodeFolder> like = std::nullopt;
};

// Whether every refusal so far is one folder's, for the reason said once.
void countRefusal(Writing& w, const NodeJob& job) {
  Tally& tally = w.tally;
  const bool folderRefused = static_cast<bool>(job.folderRefusal);
  const std::string folder = folderRefused ? folderAt(w.batches, job.folder).folder.name : std::string();
  if (tally.failed++ == 0) {
    tally.folder = folder;
    tally.reason = job.reason;
    tally.refusal = job.folderRefusal;
    tally.oneFolder = folderRefused;
  } else {
    tally.oneFolder = tally.oneFolder && folderRefused && folder == tally.folder &&
                      job.folderRefusal == tally.refusal;
  }
}

// The note on a node file whose setuid or setgid bits its replacement
// does not keep.
std::string droppedBitsNote(const std::string& name, std::uint32_t bits) {
  const std::string which = bits == kPrivilegeBits     ? "setuid and setgid bits"
                            : (bits & kSetuidBit) != 0 ? "setuid bit"
                                                       : "setgid bit";
  return "Note: " + name + " keeps no " + which + ": another user may write its folder.";
}

// Reports a node of the batch, in node order. Returns false for one that
// was not written.
bool reportNode(Writing& w, const NodeJob& job) {
  if (job.passedOver) return true;
  ++w.tally.nodes;
  if (!job.madeFolder.empty())
    writeLine(w.out, (showsOnly(w.plan.mode) ? "Would make folder " : "Made folder ") + job.madeFolder);
  if (!job.leftovers.names.empty() || !job.leftovers.unremoved.empty())
    reportLeftovers(w.plan, folderOf(job.name), job.leftovers, w.out, w.err);
  if (job.failed) {
    warn(w.err, job.warning, job.reason);
    if (!job.leftBehind.empty())
      warnUnremoved(w.err, folderOf(job.name), job.leftBehind, job.leftBehindReason);
    countRefusal(w, job);
    return false;
  }
  if (job.found == Found::kSame) {
    if (!w.plan.quiet) writeLine(w.out, "Same " + job.name);
  } else if (w.plan.mode == Mode::kCheck) {
    ++w.progress.unlike;
    writeLine(w.out, job.found == Found::kMissing
                         ? "Missing " + job.name
                         : "Differs " + job.name + " at line " +
                               formatDecimal(static_cast<long long>(job.differingLine)) +
                               (job.onlyBreaks ? ": only its line breaks" : "") +
                               (job.keptMatches ? "; -k keeps node 1's" : ""));
  } else {
    writeLine(w.out, (showsOnly(w.plan.mode) ? "Would write " : "Wrote ") + job.name);
    if (job.droppedBits != 0 && !w.plan.quiet) writeLine(w.out, droppedBitsNote(job.name, job.droppedBits));
  }
  return true;
}

// Reports a batch whose files are renamed (or removed), every node in
// order. Returns false when a node of it was not written.
bool reportBatch(Writing& w, std::deque<BatchNode>& batch) {
  bool all = true;
  for (BatchNode& node : batch) {
    NodeJob& job = node.job;
    if (node.renamed) {
      ++w.progress.written;
    } else if (node.pending) {
      // Held open by another program, nothing of it was written.
      if (node.file.heldOpen)
        failJob(job, "Warning: Unable to open " + job.name + " for writing!", node.file.reason);
      else
        warnIncomplete(job, node.file.reason);
      keepLeftBehind(job, node.file);
    }
    all = reportNode(w, job) && all;
  }
  return all;
}

// The folder of a node file, opened once for all of its node files in a
// row: the last one open.
NodeFolder& openFolderOf(Writing& w, NodeJob& job) {
  job.folder = openFolder(w.batches, folderOf(job.name));
  return w.batches.folders.back().folder;
}

// Looks for the files a stopped run left in the node's folder, where its
// file is the first the run writes (or, a dry run, would write) there: a
// run that writes nothing in a folder (a check, an update with every node
// in step) pays nothing for listing it.
void lookForLeftoversBefore(Writing& w, NodeJob& job) {
  OpenFolder& open = w.batches.folders.back();
  if (open.lookedForLeftovers) return;
  open.lookedForLeftovers = true;
  const FileIdentity& id = open.folder.identity;
  if (!id.known || w.listed.emplace(id.volume, id.index).second) job.leftovers = lookForLeftovers(w.plan, open.folder);
}

// Of a node file in a check that differs from its new bytes: whether only
// in its line breaks, as a file made by a DOS editor or a door's set-up
// does, and whether -k would give it node 1's. Its bytes are those alike,
// then what is left in the chunk, then the rest of the file, read up to a
// size no text differing only in breaks can pass.
void lookAtBreaks(NodeOutput& output, const Writing& w, NodeJob& job) {
  const std::string fresh = nodeBytes(w.text, w.places, job.node, w.plan.values);
  const std::size_t most = 2 * fresh.size() + 4096;
  std::string held = fresh.substr(0, static_cast<std::size_t>(output.alike));
  do
    held.append(output.chunk, output.at, output.filled - output.at);
  while (held.size() <= most && readPiece(output));
  if (output.failed || held.size() > most || !differOnlyInBreaks(held, fresh)) return;
  job.onlyBreaks = true;
  std::string kept;
  job.keptMatches = withSourceBreaks(fresh, w.breaks, kept) && kept == held;
}

// Compares the node file with the bytes the node would get, reading it a
// piece at a time. Returns what it holds, with the reason of one that
// cannot be read.
Found compareNode(Writing& w, NodeJob& job, std::string& reason) {
  const NodeFolder& folder = openFolderOf(w, job);
  NodeReading reading;
  if (!openNodeFileForReading(folder, job.name, reading)) {
    if (reading.refusal.why == Refusal::kNotTheirs) {
      job.differingLine = 1;
      return Found::kDiffers;
    }
    reason = refusalText(reading.refusal);
    return reading.missing ? Found::kMissing : Found::kUnreadable;
  }
  NodeOutput& output = w.output;
  if (output.chunk.size() != output.room) output.chunk.resize(output.room);
  output.reading = &reading;
  output.filled = output.at = 0;
  output.alike = 0;
  output.differs = false;
  writeNodeText(output, w.text, w.places, job.node, w.plan.values);
  // Bytes after the new ones: left in the piece read, or still to read
  // where that piece filled the chunk (a shorter read ends the file).
  if (!output.differs && !output.failed)
    output.differs = output.at < output.filled || (output.filled == output.room && readPiece(output));
  // One that is not in step (a folder or FIFO at the name, which is never
  // read), and the configuration file under another name, are told apart
  // from the rest; a file in step can be the configuration file only when
  // it is as long.
  Found found = output.differs ? Found::kDiffers : Found::kSame;
  const bool maybeSource = output.differs || (!output.failed && output.alike == w.source.size);
  if ((output.differs || output.failed || maybeSource) && !inspectNodeReading(reading))
    found = Found::kUnreadable;
  else if (maybeSource && sameFile(reading.identity, w.source.identity))
    found = Found::kSource;
  else if (output.failed)
    found = Found::kUnreadable;
  if (found == Found::kDiffers && w.plan.mode == Mode::kCheck) lookAtBreaks(output, w, job);
  output.reading = nullptr;
  closeNodeFileForReading(reading);
  if (found == Found::kUnreadable) {
    reason = refusalText(reading.refusal);
    return found;
  }
  if (found != Found::kDiffers) return found;
  // Lines are counted only for a file that differs, so that comparing one
  // in step is a memcmp.
  job.differingLine = lineBreaksIn(w.text, w.places, job.node, w.plan.values, output.alike) + 1;
  return found;
}

// The configuration file found at a node's name: warned of, but where it
// is the file's own node, named with -o in another spelling (node1.cfg,
// ./NODE1.CFG): that one is passed over, as by its name.
void sourceAtNodeName(const Plan& plan, NodeJob& job) {
  if (plan.named && job.node == plan.names.number) {
    job.passedOver = true;
    return;
  }
  failJob(job, "Warning: " + job.name + " is the configuration file itself - not written!", "");
}

// A missing node folder's reason, in the program's own words on every host,
// with the option that makes it.
std::string missingFolderText(const Plan& plan, const std::string& folder) {
  return "The folder " + shownFolder(folder) + " does not exist" + (plan.makeFolders ? "" : "; -m makes it");
}

// With -m, makes the job's missing node folder like node 1's (a dry run
// decides only whether it could, from its parent) and opens it again.
// Returns false, the job failed, where it cannot be made.
bool makeMissingFolder(Writing& w, NodeJob& job) {
  OpenFolder& open = folderAt(w.batches, job.folder);
  const std::string name = open.folder.name;
  std::string path = name;
  while (!path.empty() && isFolderSeparator(path.back())) path.pop_back();
  const std::string above = folderOf(path);
  NodeFolder parent = openNodeFolder(above, w.batches.runner);
  Refused refused = parent.refusal;
  if (!refused && writes(w.plan.mode)) {
    if (!w.like) w.like = openNodeFolder(folderOf(w.plan.configName), w.batches.runner);
    refused = makeNodeFolder(parent, path.substr(above.size()), *w.like);
  }
  closeNodeFolder(parent);
  if (refused) {
    failJob(job, "Warning: Unable to make the folder " + shownFolder(name) + " for " + job.name + "!",
            parent.absent ? missingFolderText(w.plan, above) : refusalText(refused));
    return false;
  }
  job.madeFolder = shownFolder(name);
  if (writes(w.plan.mode)) {
    closeNodeFolder(open.folder);
    open.folder = openNodeFolder(name, w.batches.runner);
  }
  return true;
}

// Every decision that can be made before writing, the same for a dry run.
// Returns what stands at the node's name, with the job failed when it is
// refused.
NodeFileState lookAt(Writing& w, NodeJob& job) {
  if (openFolderOf(w, job).absent && w.plan.makeFolders) {
    // A dry run's node file is a new one, in a folder still to be made.
    if (!makeMissingFolder(w, job) || !writes(w.plan.mode)) return NodeFileState();
  }
  const NodeFolder& folder = folderAt(w.batches, job.folder).folder;
  const NodeFileState old = inspectNodeFile(folder, job.name);
  const bool tooLarge = !old.refusal && w.largest != std::numeric_limits<std::uint64_t>::max() &&
                        nodeFileSize(w.text, w.places, job.node, w.plan.values) > w.largest;
  // The configuration file under another name (a hard link, a link to it, a
  // linked folder) is never written.
  if (sameFile(old.identity, w.source.identity))
    sourceAtNodeName(w.plan, job);
  else if (old.refusal || tooLarge)
    failJob(job, "Warning: Unable to open " + job.name + " for writing!",
            tooLarge        ? fileTooLargeText()
            : folder.absent ? missingFolderText(w.plan, folder.name)
                            : refusalText(old.refusal));
  // A missing folder's warning names it already, node by node.
  if (old.folderRefused && job.failed && !folder.absent) job.folderRefusal = old.refusal;
  if (!job.failed && old.regular() && !old.keepsPrivileges) job.droppedBits = old.mode & kPrivilegeBits;
  return old;
}

// Begins the new file of the batch's last node. Returns false when it
// could not be made or given the old file's access.
bool beginNewFile(Writing& w, const NodeFileState& old) {
  BatchNode& node = w.batches.writing.back();
  return beginReplacement(node.file, folderAt(w.batches, node.job.folder).folder, node.job.name, old, w.source,
                          node.job.node);
}

// Begins the batch's last node's new file and writes it whole, its
// writeback started; the node is failed when that cannot be done.
void writeNode(Writing& w, const NodeFileState& old) {
  bool begun = beginNewFile(w, old);
  // Every descriptor is taken (others hold some too): the batch ends
  // before the node, which begins the next one.
  if (!begun && w.batches.writing.back().file.busy && endBatchBefore(w.batches, w.err)) begun = beginNewFile(w, old);
  NodeJob& job = w.batches.writing.back().job;
  Replacement& file = w.batches.writing.back().file;
  if (!begun) {
    // Not made, or made but not given the old file's access (its owner, its
    // ACL): nothing written, and the reason names the step.
    failJob(job, "Warning: Unable to open " + job.name + " for writing!", file.reason);
    keepLeftBehind(job, file);
  } else if (w.output.file = &file, w.output.chunk.clear();
             !writeNodeText(w.output, w.text, w.places, job.node, w.plan.values)) {
    abandonReplacement(file);
    warnIncomplete(job, file.reason);
    keepLeftBehind(job, file);
  } else {
    keepNewFile(w.batches, w.text.size());
  }
}

// Looks at, compares or writes every node's file in node order, in batches.
void writeEveryNode(Writing& w) {
  for (long long node = 1; node <= w.plan.nodeCount; ++node) {
    // The configuration's own node is passed over: by its number, or with
    // -o by its name as given (under another name it gets a warning).
    if (!w.plan.named && node == w.plan.names.number) continue;
    std::string name = nodeFileName(w.plan, node);
    if (w.plan.named && name == w.plan.configName) continue;
    if (isLeftOut(w.plan, node)) {
      ++w.progress.leftOut;
      continue;
    }
    NodeJob& job = addNode(w.batches).job;
    job.name = std::move(name);
    job.node = node;
    const Mode mode = w.plan.mode;
    if (compares(mode)) {
      // A file that cannot be read is looked at and written as a real run
      // would (it may be writable all the same); in a check it is warned of.
      std::string reason;
      job.found = compareNode(w, job, reason);
      if (mode == Mode::kCheck && job.found == Found::kUnreadable)
        failJob(job, "Warning: Unable to read " + job.name + "!", reason);
      else if (mode == Mode::kCheck && job.found == Found::kSource)
        sourceAtNodeName(w.plan, job);
    }
    if (mode != Mode::kCheck && job.found != Found::kSame) {
      const NodeFileState old = lookAt(w, job);
      const bool writing = !job.failed && !job.passedOver;
      if (writing) lookForLeftoversBefore(w, job);
      if (writing && writes(mode)) writeNode(w, old);
    }
    if (batchFull(w.batches)) endBatch(w.batches, false, w.err);
  }
  endBatch(w.batches, true, w.err);
}

// In a check or an update: the node files after the last node's that
// follow the same names (NODE5.CFG, NODE6.CFG, ... after NODE4.CFG), which
// a count once typed too large wrote and a smaller one never looks at.
// Looked for only in folders the run may write in.
void notePastTheCount(Writing& w) {
  long long found = 0;
  std::string first;
  for (long long node = w.plan.nodeCount + 1; node <= kMaxNodeCount; ++node) {
    const std::string name = nodeFileName(w.plan, node);
    const NodeFolder& folder = folderAt(w.batches, openFolder(w.batches, folderOf(name))).folder;
    if (folder.absent || folder.refusal || lookAtNodeFile(folder, name).kind == FileKind::kNothing) break;
    if (found++ == 0) first = name;
  }
  if (found == 0) return;
  const std::string last = nodeFileName(w.plan, w.plan.nodeCount);
  writeLine(w.out, "Note: " + first +
                       (found == 1 ? " follows " : " and " + formatDecimal(found - 1) + " more node files follow ") +
                       last + ", the last node's; a larger node count would reach " + (found == 1 ? "it." : "them."));
}

}  // namespace

int writeNodeCopies(const Plan& plan, const ConfigLoad& load, CopyProgress& progress, std::ostream& out,
                    std::ostream& err) {
  const std::string_view text = load.text;
  const std::vector<NodePlace>& places = load.places;
  if (showsOnly(plan.mode) && !plan.quiet) showChangedLines(text, places, plan, out);
  Writing w{text, places, plan, progress, out, err};
  w.source = load.source;
  w.breaks = load.breaks;
  w.batches.most = batchFileLimit();
  w.largest = fileSizeLimit();
  w.batches.durable = plan.durable;
  w.batches.runner = runnerFacts();
  w.batches.report = [&w](std::deque<BatchNode>& batch) { return reportBatch(w, batch); };
  // Room for a whole small file, its longer node numbers included.
  w.output.room = std::min(text.size() + 8 * places.size() + 32, kChunkSize);
  // Reserved whole, so that the pieces in the chunk never move.
  if (!showsOnly(plan.mode)) w.output.chunk.reserve(w.output.room);

  try {
    writeEveryNode(w);
  } catch (...) {
    // Memory that ran out: the threads end before the run does.
    endSyncThreads(w.batches);
    throw;
  }
  endSyncThreads(w.batches);
  if (w.like) closeNodeFolder(*w.like);
  if (compares(plan.mode) && !plan.quiet) notePastTheCount(w);
  // The last folder's renames on the disk too.
  if (!closeFolders(w.batches, std::numeric_limits<std::size_t>::max(), w.err) || w.batches.failed)
    w.status = kExitNodeFileFailed;
  if (plan.mode == Mode::kCheck) {
    progress.checked = w.tally.nodes;
    progress.unchecked = w.tally.failed;
    return w.status == kExitOk && progress.unlike > 0 ? kExitNotInStep : w.status;
  }
  // How many were not written, said once at the end, where a long run's
  // warnings have scrolled away.
  if (w.tally.failed > 0) {
    const std::string folder = shownFolder(w.tally.folder);
    warn(err,
         "Warning: " + formatDecimal(w.tally.failed) + " of " + formatDecimal(w.tally.nodes) +
             (showsOnly(plan.mode) ? " node files would not be written." : " node files were not written."),
         w.tally.oneFolder ? inFolder(w.tally.reason, folder) : "");
  }
  return w.status;
}
