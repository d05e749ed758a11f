// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The console texts that whole-run tests compare against, byte for byte.
#ifndef CFGFAN_TESTS_EXPECTED_OUTPUT_H_
#define CFGFAN_TESTS_EXPECTED_OUTPUT_H_

#include <string>

#include "platform.h"

inline const std::string kBanner =
    "Tavrin's Nodewright version 1.01 (2011-04-25)\n\n";

inline const std::string kUsage =
    "Usage:\n"
    "cfgfan <config filename> <node path template> <total number of nodes>\n"
    "\n"
    "The config filename is assumed to have a number in it (i.e.,\n"
    "NODE1.CFG), and the node path template is assumed to have\n"
    "the node number at the end (i.e., \"D:\\BBS\\NODE1\").\n"
    "\n"
    "  -t <template>    change the node number after this template too\n"
    "  -a               change every line where a template stands before a number\n"
    "  -o <name>        name the node files like this one (NODE1.CFG)\n"
    "  -z               keep the width of numbers that have leading zeros\n"
    "  -k               keep node 1's line breaks, its last one and a Ctrl-Z\n"
    "  -n, --dry-run    show what would change and be written; write nothing\n"
    "  --no-sync        do not wait for the disk to hold each file (faster)\n"
    "  -h, --help, /?   show this help\n"
    "  --version        show the version\n"
    "  --               end of the options\n"
    "  Options come before the three arguments.\n";

inline const std::string kTryHelp = "Try 'cfgfan --help' for more information.\n";

inline std::string summary(const std::string& name, const std::string& tmpl,
                           const std::string& count) {
  return "Configuration file to read: " + name + "\n" +
         "             Path template: " + tmpl + "\n" +
         "     Total number of nodes: " + count + "\n\n";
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

#endif  // CFGFAN_TESTS_EXPECTED_OUTPUT_H_
