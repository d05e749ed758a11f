#include "copy_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string_view>

#include "exit_status.h"
#include "node_text.h"
#include "platform.h"

namespace {

// The most a node file's bytes are gathered before they are written: a small
// file goes out in one write, a large one in writes of this size.
constexpr std::size_t kChunkSize = 1024 * 1024;

// A node file being written and the bytes gathered for it. The stream is
// unbuffered: the chunk is its only buffer, so every byte of a node goes out,
// or is dropped, before the next node's file is opened.
struct NodeOutput {
  std::ofstream file;
  std::string chunk;  // allocated once; its first `filled` bytes are pending
  std::size_t filled = 0;
};

void writePending(NodeOutput& output) {
  if (output.filled > 0)
    output.file.write(output.chunk.data(), static_cast<std::streamsize>(output.filled));
  output.filled = 0;
}

// Adds bytes to the node file's chunk, writing the chunk out when it would
// overflow; a piece too large for a chunk is written directly.
void put(NodeOutput& output, std::string_view bytes) {
  if (bytes.size() > output.chunk.size() - output.filled) {
    writePending(output);
    if (bytes.size() >= output.chunk.size()) {
      output.file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      return;
    }
  }
  std::memcpy(output.chunk.data() + output.filled, bytes.data(), bytes.size());
  output.filled += bytes.size();
}

}  // namespace

int writeNodeCopies(const std::string& configName,
                    const std::string& nodeTemplate, long long nodeCount,
                    const ConfigLines& lines,
                    std::size_t templateIndex, std::ostream& out,
                    std::ostream& err) {
  const NumberedName source = splitNumberedName(configName);

  // Every node's file is the configuration's text with the number in its
  // template line replaced: the text before that number, the node's number,
  // and the text after it. A template line without a number leaves the whole
  // text unchanged.
  const std::string_view text = lines.text;
  std::string_view head = text, tail;
  bool numbered = false;
  if (templateIndex < lineCount(lines)) {
    const DigitRun run = findNodeNumber(lineAt(lines, templateIndex), nodeTemplate);
    numbered = run.length > 0;
    if (numbered) {
      const std::size_t at = lines.starts[templateIndex] + run.pos;
      head = text.substr(0, at);
      tail = text.substr(at + run.length);
    }
  }

  NodeOutput output;
  output.file.rdbuf()->pubsetbuf(nullptr, 0);
  // Room for a whole small file, its longer node number included.
  output.chunk.resize(std::min(text.size() + 32, kChunkSize));

  int status = kExitOk;
  for (long long node = 1; node <= nodeCount; ++node) {
    if (node == source.number) continue;
    const std::string nodeText = formatDecimal(node);
    const std::string name = source.prefix + nodeText + source.suffix;

    output.file.clear();
    if (!openForWriting(output.file, name)) {
      writeLine(err, "Warning: Unable to open " + name + " for writing!");
      status = kExitNodeFileFailed;
      continue;
    }
    put(output, head);
    if (numbered) {
      put(output, nodeText);
      put(output, tail);
    }
    writePending(output);
    output.file.close();
    if (!output.file) {
      writeLine(err, "Warning: Unable to write " + name + " completely!");
      status = kExitNodeFileFailed;
      continue;
    }
    writeLine(out, "Wrote " + name);
  }
  return status;
}
