// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "copy_writer.h"

#include <algorithm>
#include <string_view>

#include "console.h"
#include "exit_status.h"
#include "node_text.h"
#include "platform.h"

namespace {

// The most a node file's bytes are gathered before they are written: a small
// file goes out in one write, a large one in writes of this size.
constexpr std::size_t kChunkSize = 1024 * 1024;

// A batch ends after this many files or once this much has been written, so
// that syncing waits once for many files but little is pending at once.
constexpr std::size_t kBatchFiles = kMaxPendingReplacements;
constexpr std::size_t kBatchBytes = 64 * 1024 * 1024;

// The bytes gathered for the node file being written. The chunk is the only
// buffer, so every byte of a node goes out, or is dropped, before the next
// node's file is begun. Its room is reserved once and only what is gathered
// is ever touched: a large file's long stretches go out from the held text.
struct NodeOutput {
  std::string chunk;  // the bytes pending; never more than `room`
  std::size_t room = 0;
  Replacement* file = nullptr;
  bool failed = false;  // a write failed; the rest of the node is dropped
};

void writeOut(NodeOutput& output, std::string_view bytes) {
  if (!output.failed) output.failed = !writeReplacement(*output.file, bytes);
}

void writePending(NodeOutput& output) {
  if (!output.chunk.empty()) writeOut(output, output.chunk);
  output.chunk.clear();
}

// Adds bytes to the node file's chunk, writing the chunk out when it would
// overflow; a piece too large for a chunk is written directly.
void put(NodeOutput& output, std::string_view bytes) {
  if (bytes.size() > output.room - output.chunk.size()) {
    writePending(output);
    if (bytes.size() >= output.room) {
      writeOut(output, bytes);
      return;
    }
  }
  output.chunk.append(bytes);
}

// Writes the configuration's text with the node's number at every place.
// Returns false when not all of it could be written.
bool writeNodeText(NodeOutput& output, Replacement& file, std::string_view text,
                   const std::vector<NodePlace>& places, long long node, bool keepWidth) {
  output.file = &file;
  output.failed = false;
  const std::string nodeText = formatDecimal(node);
  std::size_t from = 0;
  for (const NodePlace& place : places) {
    put(output, text.substr(from, place.pos - from));
    put(output, keepWidth && place.width > nodeText.size() ? formatDecimal(node, place.width)
                                                           : nodeText);
    from = place.pos + place.length;
  }
  put(output, text.substr(from));
  writePending(output);
  return !output.failed;
}

// A node of the batch, in node order, and what became of it.
struct NodeJob {
  std::string name;
  Replacement file;
  bool pending = false;  // its new file waits for the end of the batch
  std::string warning;   // when it is not written
  std::string reason;    // the warning's reason, if it has one
};

void failJob(NodeJob& job, std::string_view warning, const std::string& reason) {
  job.warning = std::string(warning);
  job.reason = reason;
  job.pending = false;
}

void warnIncomplete(NodeJob& job) {
  failJob(job, "Warning: Unable to write " + job.name + " completely!", job.file.reason);
}

// Ends a batch: every pending file closed (synced when durable), then each
// renamed over its node file, then every node reported in order. Returns
// kExitNodeFileFailed when a node of the batch was not written.
int finishBatch(std::vector<NodeJob>& batch, const CopyMode& mode,
                std::vector<std::string>& folders, std::ostream& out, std::ostream& err) {
  for (NodeJob& job : batch) {
    if (job.pending && !closeReplacement(job.file, mode.durable)) {
      abandonReplacement(job.file);
      warnIncomplete(job);
    }
  }
  for (NodeJob& job : batch) {
    if (!job.pending) continue;
    if (!finishReplacement(job.file, mode.durable)) {
      warnIncomplete(job);
      continue;
    }
    std::string folder = folderOf(job.name);
    if (folders.empty() || folders.back() != folder) folders.push_back(std::move(folder));
  }
  int status = kExitOk;
  for (const NodeJob& job : batch) {
    if (job.warning.empty()) {
      writeLine(out, (mode.dryRun ? "Would write " : "Wrote ") + job.name);
      continue;
    }
    writeLine(err, job.warning);
    if (!job.reason.empty()) writeLine(err, "Reason: " + job.reason);
    status = kExitNodeFileFailed;
  }
  batch.clear();
  return status;
}

// Shows each line that a place is in, once and in file order.
void showChangedLines(std::string_view text, const std::vector<NodePlace>& places,
                      std::ostream& out) {
  std::vector<std::size_t> at;
  for (const NodePlace& place : places) at.push_back(place.pos);
  const std::vector<std::size_t> lines = lineNumbersAt(text, at);
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (i > 0 && lines[i - 1] == lines[i]) continue;
    writeLine(out, "Line " + formatDecimal(static_cast<long long>(lines[i])) + ": " +
                       std::string(lineAt(text, places[i].pos)));
  }
}

}  // namespace

int writeNodeCopies(const std::string& configName, long long nodeCount, std::string_view text,
                    const std::vector<NodePlace>& places, const CopyMode& mode,
                    std::ostream& out, std::ostream& err) {
  if (mode.dryRun) showChangedLines(text, places, out);
  const bool named = !mode.namedLike.empty();
  const NumberedName names = splitNumberedName(named ? mode.namedLike : configName);
  const std::size_t nameWidth = mode.keepWidth ? names.width : 0;

  // The configuration file under another name (a hard link, a link to it, a
  // linked folder) is never written.
  const SourceFile source = inspectSource(configName);
  NodeOutput output;
  // Room for a whole small file, its longer node numbers included.
  output.room = std::min(text.size() + 8 * places.size() + 32, kChunkSize);
  if (!mode.dryRun) output.chunk.reserve(output.room);

  std::vector<NodeJob> batch;
  batch.reserve(kBatchFiles);
  std::size_t batchBytes = 0;
  std::vector<std::string> folders;  // that got node files, in order
  std::string folderName = "\n";     // no folder's name: the first is looked at
  FolderState folder;
  int status = kExitOk;
  for (long long node = 1; node <= nodeCount; ++node) {
    // The configuration's own node is passed over: by its number, or with
    // -o by its name as given (under another name it gets a warning below).
    if (!named && node == names.number) continue;
    std::string name = names.prefix + formatDecimal(node, nameWidth) + names.suffix;
    if (named && name == configName) continue;
    NodeJob& job = batch.emplace_back();
    job.name = std::move(name);

    // Every decision that can be made before writing, the same for a dry
    // run; the folder is looked at once for all of its node files.
    if (std::string where = folderOf(job.name); where != folderName) {
      folder = inspectFolder(where);
      folderName = std::move(where);
    }
    const NodeFileState old = inspectNodeFile(job.name, folder);
    if (sameFile(old.identity, source.identity)) {
      failJob(job, "Warning: " + job.name + " is the configuration file itself - not written!", "");
    } else if (!old.refusal.empty()) {
      failJob(job, "Warning: Unable to open " + job.name + " for writing!", old.refusal);
    } else if (!mode.dryRun) {
      if (!beginReplacement(job.file, job.name, old, source)) {
        // Made but not given the old file's access (its ACL): not written.
        if (job.file.made)
          warnIncomplete(job);
        else
          failJob(job, "Warning: Unable to open " + job.name + " for writing!", job.file.reason);
      } else if (!writeNodeText(output, job.file, text, places, node, mode.keepWidth)) {
        abandonReplacement(job.file);
        warnIncomplete(job);
      } else {
        if (mode.durable) startWriteback(job.file);
        job.pending = true;
        batchBytes += text.size();
      }
    }
    if (batch.size() == kBatchFiles || batchBytes >= kBatchBytes) {
      status = std::max(status, finishBatch(batch, mode, folders, out, err));
      batchBytes = 0;
    }
  }
  status = std::max(status, finishBatch(batch, mode, folders, out, err));

  // The renames on the disk too, each folder once.
  if (mode.durable && !mode.dryRun) {
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& name : folders) {
      std::string reason;
      if (syncFolder(name, reason)) continue;
      writeLine(err, "Warning: Unable to write " + (name.empty() ? std::string(".") : name) +
                         " completely!");
      writeLine(err, "Reason: " + reason);
      status = kExitNodeFileFailed;
    }
  }
  return status;
}
