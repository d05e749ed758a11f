#include "copy_writer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "exit_status.h"
#include "node_text.h"
#include "platform.h"

namespace {

// The most a node file's bytes are gathered before they are written: a small
// file goes out in one write, a large one in writes of this size.
constexpr std::size_t kChunkSize = 1024 * 1024;

// A node file being written and the bytes gathered for it. The chunk is the
// only buffer, so every byte of a node goes out, or is dropped, before the
// next node's file is begun.
struct NodeOutput {
  Replacement file;
  std::string chunk;  // allocated once; its first `filled` bytes are pending
  std::size_t filled = 0;
  bool failed = false;  // a write failed; the rest of the node is dropped
};

void writeOut(NodeOutput& output, std::string_view bytes) {
  if (!output.failed) output.failed = !writeReplacement(output.file, bytes);
}

void writePending(NodeOutput& output) {
  if (output.filled > 0) writeOut(output, std::string_view(output.chunk.data(), output.filled));
  output.filled = 0;
}

// Adds bytes to the node file's chunk, writing the chunk out when it would
// overflow; a piece too large for a chunk is written directly.
void put(NodeOutput& output, std::string_view bytes) {
  if (bytes.size() > output.chunk.size() - output.filled) {
    writePending(output);
    if (bytes.size() >= output.chunk.size()) {
      writeOut(output, bytes);
      return;
    }
  }
  std::memcpy(output.chunk.data() + output.filled, bytes.data(), bytes.size());
  output.filled += bytes.size();
}

enum class NodeCheck { kReplaceable, kIsSource, kCannotOpen };

// Whether what stands at a node file's name may be replaced. The source
// comes first, so that a link to it is left as it is too.
NodeCheck checkNodeFile(const NodeFileState& old, const FileIdentity& source) {
  if (sameFile(old.identity, source)) return NodeCheck::kIsSource;
  if (old.kind == NodeFileKind::kOther || old.readOnly) return NodeCheck::kCannotOpen;
  return NodeCheck::kReplaceable;
}

// Writes the warning of a node file that is not written; returns the status.
int warnNotWritten(std::ostream& err, NodeCheck check, const std::string& name) {
  writeLine(err, check == NodeCheck::kIsSource
                     ? "Warning: " + name + " is the configuration file itself - not written!"
                     : "Warning: Unable to open " + name + " for writing!");
  return kExitNodeFileFailed;
}

}  // namespace

int writeNodeCopies(const std::string& configName, long long nodeCount,
                    const ConfigLines& lines, const std::vector<NodePlace>& places,
                    std::ostream& out, std::ostream& err) {
  const NumberedName names = splitNumberedName(configName);
  const std::string_view text = lines.text;

  // The configuration file under another name (a hard link, a link to it, a
  // linked folder) is never written.
  const FileIdentity source = identifyFile(configName);
  NodeOutput output;
  // Room for a whole small file, its longer node numbers included.
  output.chunk.resize(std::min(text.size() + 8 * places.size() + 32, kChunkSize));

  int status = kExitOk;
  for (long long node = 1; node <= nodeCount; ++node) {
    if (node == names.number) continue;
    const std::string nodeText = formatDecimal(node);
    const std::string name = names.prefix + nodeText + names.suffix;

    const NodeFileState old = inspectNodeFile(name);
    NodeCheck check = checkNodeFile(old, source);
    if (check == NodeCheck::kReplaceable && !beginReplacement(output.file, name))
      check = NodeCheck::kCannotOpen;
    if (check != NodeCheck::kReplaceable) {
      status = warnNotWritten(err, check, name);
      continue;
    }
    // The configuration's text with the node's number at every place.
    output.failed = false;
    std::size_t from = 0;
    for (const NodePlace& place : places) {
      put(output, text.substr(from, place.pos - from));
      put(output, nodeText);
      from = place.pos + place.length;
    }
    put(output, text.substr(from));
    writePending(output);
    const bool written = !output.failed && finishReplacement(output.file, old);
    if (output.failed) abandonReplacement(output.file);
    if (!written) {
      writeLine(err, "Warning: Unable to write " + name + " completely!");
      status = kExitNodeFileFailed;
      continue;
    }
    writeLine(out, "Wrote " + name);
  }
  return status;
}

int showNodeCopies(const std::string& configName, long long nodeCount,
                   const ConfigLines& lines, const std::vector<NodePlace>& places,
                   std::ostream& out, std::ostream& err) {
  // The lines that change, each once, as they stand.
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::size_t line = places[i].line;
    if (i > 0 && places[i - 1].line == line) continue;
    writeLine(out, "Line " + formatDecimal(static_cast<long long>(line) + 1) + ": " +
                       std::string(lineAt(lines, line)));
  }

  // Every node, with what a real run would find there before writing. A
  // full disk is one thing that cannot be known without writing.
  const NumberedName names = splitNumberedName(configName);
  const FileIdentity source = identifyFile(configName);
  int status = kExitOk;
  for (long long node = 1; node <= nodeCount; ++node) {
    if (node == names.number) continue;
    const std::string name = names.prefix + formatDecimal(node) + names.suffix;
    NodeCheck check = checkNodeFile(inspectNodeFile(name), source);
    if (check == NodeCheck::kReplaceable && !folderIsWritable(name)) check = NodeCheck::kCannotOpen;
    if (check != NodeCheck::kReplaceable) {
      status = warnNotWritten(err, check, name);
      continue;
    }
    writeLine(out, "Would write " + name);
  }
  return status;
}
