// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "plan.h"

#include <algorithm>
#include <utility>

#include "platform.h"
#include "replacement.h"

namespace {

// Where the folder name that holds name[at] begins and ends.
std::pair<std::size_t, std::size_t> folderAround(const std::string& name, std::size_t at) {
  std::size_t begin = at, end = at;
  while (begin > 0 && !isFolderSeparator(name[begin - 1])) --begin;
  while (end < name.size() && !isFolderSeparator(name[end])) ++end;
  return {begin, end};
}

}  // namespace

std::vector<NodePlace> folderNumbersIn(const std::string& name, std::size_t folders, std::size_t own,
                                       long long number) {
  std::vector<NodePlace> runs;
  const std::size_t end = std::min(folders, own);
  // The file's own text before its number (NODE of NODE1.CFG).
  const std::size_t fileBegin = folderAround(name, own).first;
  const std::string_view fileHead = std::string_view(name).substr(fileBegin, own - fileBegin);
  for (std::size_t at = 0; at < end;) {
    if (!isDigit(name[at])) {
      ++at;
      continue;
    }
    std::size_t after = at;
    while (after < end && isDigit(name[after])) ++after;
    const std::string_view digits = std::string_view(name).substr(at, after - at);
    // A number a node's folder holds: the end of the folder's name, after
    // letters or alone (NODE1, node_01, 1), or after the file's own text
    // (NODE1 of NODE1/NODE1.DAT); never one inside a word (t1b).
    const auto [begin, stop] = folderAround(name, at);
    const bool ending = at == begin || isLetter(name[at - 1]) || name[at - 1] == '_' || name[at - 1] == '-';
    const bool nodeLike = (after == stop && ending) ||
                          (!fileHead.empty() && std::string_view(name).substr(begin, at - begin) == fileHead);
    if (nodeLike && parseDecimal(digits) == number) runs.push_back({at, after - at, paddedWidth(digits)});
    at = after;
  }
  return runs;
}

std::string nodeFileName(const Plan& plan, long long node) {
  const bool keep = plan.values.keepWidth;
  std::string name;
  std::size_t from = 0;
  if (plan.numberedFolders) {
    for (const NodePlace& run : plan.folderNumbers) {
      name.append(plan.names.prefix, from, run.pos - from);
      name += formatNode(node, plan.values.numbering, keep ? run.width : 0);
      from = run.pos + run.length;
    }
  }
  name.append(plan.names.prefix, from, std::string::npos);
  return name + formatNode(node, plan.values.numbering, keep ? plan.names.width : 0) + plan.names.suffix;
}

bool readNodeList(std::string_view list, long long count, std::vector<bool>& leftOut) {
  leftOut.resize(static_cast<std::size_t>(count) + 1);
  for (;;) {
    const std::size_t comma = std::min(list.find(','), list.size());
    const std::string_view item = list.substr(0, comma);
    const std::size_t dash = std::min(item.find('-'), item.size());
    const std::string_view low = item.substr(0, dash);
    const std::string_view high = dash < item.size() ? item.substr(dash + 1) : low;
    // Digits only, and few enough of them to read: a count is at most 32767.
    const auto node = [](std::string_view digits) {
      return digits.size() <= 5 && isNodeNumberText(digits, Numbering()) ? parseDecimal(digits) : -1;
    };
    const long long from = node(low), to = node(high);
    if (from < 1 || to < from || to > count) return false;
    for (long long n = from; n <= to; ++n) leftOut[static_cast<std::size_t>(n)] = true;
    if (comma == list.size()) return true;
    list.remove_prefix(comma + 1);
  }
}

namespace {

// What follows the last folder separator of `name`.
std::string_view lastPart(std::string_view name) {
  std::size_t at = name.size();
  while (at > 0 && !isFolderSeparator(name[at - 1])) --at;
  return name.substr(at);
}

}  // namespace

bool isLeftoverName(const Plan& plan, std::string_view entry, unsigned long process) {
  const std::optional<std::string_view> base = temporaryNameBase(entry, process);
  if (!base) return false;
  const std::string_view node = *base;
  if (node.empty()) return true;  // the short form
  // The node files' names in their folders: all one where the number is in
  // a folder's name, else the same but for the digits at the number.
  const std::string_view suffix = plan.names.suffix;
  if (lastPart(suffix).size() != suffix.size()) return node == lastPart(suffix);
  const std::string_view head = lastPart(plan.names.prefix);
  return node.size() > head.size() + suffix.size() && node.substr(0, head.size()) == head &&
         node.substr(node.size() - suffix.size()) == suffix &&
         isNodeNumberText(node.substr(head.size(), node.size() - head.size() - suffix.size()), plan.values.numbering);
}
