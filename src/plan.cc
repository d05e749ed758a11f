// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "plan.h"

#include <algorithm>

std::vector<NodePlace> folderNumbersIn(const std::string& name, std::size_t folders, std::size_t own,
                                       long long number) {
  std::vector<NodePlace> runs;
  const std::size_t end = std::min(folders, own);
  for (std::size_t at = 0; at < end;) {
    if (!isDigit(name[at])) {
      ++at;
      continue;
    }
    std::size_t after = at;
    while (after < end && isDigit(name[after])) ++after;
    const std::string_view digits = std::string_view(name).substr(at, after - at);
    if (parseDecimal(digits) == number)
      runs.push_back({at, after - at, paddedWidth(digits)});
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
      name += formatDecimal(node, keep ? run.width : 0);
      from = run.pos + run.length;
    }
  }
  name.append(plan.names.prefix, from, std::string::npos);
  return name + formatDecimal(node, keep ? plan.names.width : 0) + plan.names.suffix;
}
