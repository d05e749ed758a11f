// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The console texts that whole-run tests compare against, byte for byte.
#ifndef CFGFAN_TESTS_EXPECTED_OUTPUT_H_
#define CFGFAN_TESTS_EXPECTED_OUTPUT_H_

#include <sstream>
#include <string>
#include <vector>

#include "driver.h"
#include "platform.h"

inline const std::string kBanner =
    "Tavrin's Nodewright version 1.01 (2011-04-25)\n\n";

// The usage as the program's own --help shows it, after the banner; the
// test Driver.TheUsageNamesEveryOptionTheProgramReads checks what it says.
inline const std::string& usageText() {
  static const std::string text = [] {
    std::ostringstream out, err;
    runCfgfan({"--help"}, out, err);
    return out.str().substr(kBanner.size());
  }();
  return text;
}

inline const std::string kTryHelp = "Try 'cfgfan --help' for more information.\n";

// The summary's line for the -o name.
inline std::string namedLike(const std::string& name) {
  return "     Node files named like: " + name + "\n";
}

// The summary of a run with these templates (the positional one first)
// and, where `named` is not empty, that -o name.
inline std::string summary(const std::string& name, const std::vector<std::string>& templates,
                           const std::string& count, const std::string& named = "") {
  std::string text = "Configuration file to read: " + name + "\n";
  for (const std::string& tmpl : templates) text += "             Path template: " + tmpl + "\n";
  if (!named.empty()) text += namedLike(named);
  return text + "     Total number of nodes: " + count + "\n\n";
}

inline std::string summary(const std::string& name, const std::string& tmpl, const std::string& count) {
  return summary(name, std::vector<std::string>{tmpl}, count);
}

inline std::string readLines(const std::string& name) {
  return " Read " + name + "\n-----\n";
}

// The host's words for a name that leads to no file: ENOENT on POSIX and
// ERROR_FILE_NOT_FOUND on Windows are both 2.
inline std::string noSuchFile() { return errorText(2); }

inline std::string cannotOpen(const std::string& name, const std::string& reason = noSuchFile()) {
  return "Unable to open " + name + " for reading - Cannot continue.\nReason: " + reason + "\n";
}

inline const std::string kTemplateMissing =
    "Error: The node path template was not found in the file!\n";

inline const std::string kDone = "\nDone.\n";

// The lines at the end of a run where `failed` of `nodes` node files were
// not written (a dry run: would not be), and the reason when every refusal
// is one folder's.
inline std::string notWritten(long failed, long nodes, bool dryRun = false,
                              const std::string& folderReason = "") {
  return "Warning: " + std::to_string(failed) + " of " + std::to_string(nodes) +
         (dryRun ? " node files would not be written.\n" : " node files were not written.\n") +
         (folderReason.empty() ? "" : "Reason: " + folderReason + "\n");
}

#endif  // CFGFAN_TESTS_EXPECTED_OUTPUT_H_
