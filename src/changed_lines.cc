// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "changed_lines.h"

#include "console.h"
#include "node_bytes.h"
#include "node_text.h"

namespace {

// The nodes a dry run shows each changed line for: the first and the last
// the run writes (one where they are the same).
std::vector<long long> shownNodes(const Plan& plan) {
  const bool ownPassed = !plan.named;
  long long first = firstNode(plan), last = plan.nodeCount;
  if (ownPassed && first == plan.names.number) ++first;
  if (ownPassed && last == plan.names.number) --last;
  if (last <= first) return {first};
  return {first, last};
}

}  // namespace

void showChangedLines(std::string_view text, const std::vector<NodePlace>& places, const Plan& plan,
                      std::ostream& out) {
  const auto shown = [&plan](std::string_view line) {
    return plan.terminal ? visibleOnTerminal(line) : std::string(line);
  };
  std::vector<std::size_t> at;
  for (const NodePlace& place : places) at.push_back(place.pos);
  const std::vector<std::size_t> lines = lineNumbersAt(text, at);
  const std::vector<long long> nodes = shownNodes(plan);
  for (std::size_t i = 0; i < places.size();) {
    const std::string_view line = lineAt(text, places[i].pos);
    const std::size_t begin = static_cast<std::size_t>(line.data() - text.data());
    // The line's places, moved to count from its start.
    std::vector<NodePlace> own;
    std::size_t next = i;
    for (; next < places.size() && lines[next] == lines[i]; ++next) {
      own.push_back(places[next]);
      own.back().pos -= begin;
    }
    writeLine(out, "Line " + formatDecimal(static_cast<long long>(lines[i])) + ": " + shown(line));
    for (const long long node : nodes)
      writeLine(out, "  node " + formatDecimal(node) + ": " + shown(nodeBytes(line, own, node, plan.values)));
    i = next;
  }
}
