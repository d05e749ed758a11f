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

// The usage that --help shows after the banner; the test
// Driver.TheUsageNamesEveryOptionTheProgramReads checks that every option
// it names is one the program reads.
inline const std::string& usageText() {
  // Written out here, not taken from the program: a change of the usage
  // shows as a failing test.
  static const std::string text =
      "Usage:\n"
      "cfgfan <config filename> <node path template> <total number of nodes>\n"
      "\n"
      "The config filename is assumed to have a number in it (i.e.,\n"
      "NODE1.CFG), and the node path template is assumed to have\n"
      "the node number at the end (i.e., \"D:\\BBS\\NODE1\").\n"
      "\n"
      "  -t <template>    change the node number after this template too\n"
      "  -e <nodes>       leave these nodes' files alone (-e 3,7 or -e 3-5)\n"
      "  -a               change every line where a template stands before a number\n"
      "  -o <name>        name the node files like this one (NODE1.CFG)\n"
      "  -z               keep the width of numbers that have leading zeros\n"
      "  -k               keep node 1's line breaks, its last one and a Ctrl-Z\n"
      "  -l               a template with commas lists every node's text, node 1's first\n"
      "  -b               count up from each number in node 1's file (7001: node 3 gets 7003)\n"
      "  -x               the node path template's numbers are hexadecimal (node 10: 0a)\n"
      "  -d <digits>      node numbers in names and after templates: hex, HEX, letters (10: A)\n"
      "  -p, --path       the folders' node number changes too (NODE1\\NODE1.DAT: NODE2\\NODE2.DAT)\n"
      "  --all-folders    with -p, the number may change in more than one folder of the path\n"
      "  -m               make a node's missing folder, like node 1's\n"
      "  -n, --dry-run    show what would change and be written; write nothing\n"
      "  -c, --check      tell which node files differ from what would be written; write nothing\n"
      "  -u, --update     write only the node files that differ\n"
      "  -q, --quiet      print only what is written or differs; warnings as ever\n"
      "  --no-sync        do not wait for the disk to hold each file (faster)\n"
      "  -h, --help, /?   show this help\n"
      "  --version        show the version\n"
      "  --               end of the options\n"
      "  Options come before the three arguments.\n";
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
