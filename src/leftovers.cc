// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "leftovers.h"

#include "console.h"
#include "node_text.h"
#include "replacement.h"

std::string shownFolder(std::string folder) {
  if (folder.size() > 1 && folderOf(folder) == folder) folder.pop_back();
  return folder.empty() ? "." : folder;
}

void warnUnremoved(std::ostream& err, const std::string& folder, const std::string& name, const std::string& reason) {
  warn(err, "Warning: Unable to remove " + folder + name + "!", reason);
}

Leftovers lookForLeftovers(const Plan& plan, const NodeFolder& folder) {
  if (folder.refusal) return Leftovers();
  const unsigned long process = folder.process;
  return findLeftovers(
      folder,
      [&plan, process](std::string_view entry, std::string_view& node) {
        if (!isLeftoverName(plan, entry, process)) return false;
        node = *temporaryNameBase(entry, process);
        return true;
      },
      writes(plan.mode));
}

void reportLeftovers(const Plan& plan, const std::string& folder, const Leftovers& found, std::ostream& out,
                     std::ostream& err) {
  const std::vector<std::string>& names = found.names;
  for (std::size_t i = 0; i < found.unremoved.size(); ++i)
    warnUnremoved(err, folder, found.unremoved[i], found.reasons[i]);
  if (names.empty() || plan.quiet) return;
  const long long count = static_cast<long long>(names.size());
  const std::string files = formatDecimal(count) + (count == 1 ? " file" : " files") +
                            " a stopped run left in " +
                            (folder.empty() ? std::string("the current folder") : shownFolder(folder));
  writeLine(out, (showsOnly(plan.mode) ? "Note: Would remove " : "Note: Removed ") + files + ".");
}
