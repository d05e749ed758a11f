// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The exit statuses of cfgfan, for scripts and batch files to test.
#ifndef CFGFAN_EXIT_STATUS_H_
#define CFGFAN_EXIT_STATUS_H_

enum ExitStatus {
  kExitOk = 0,               // every node file was written
  kExitUsage = 1,            // wrong arguments: their count, an option, an empty template
  kExitBadNodeCount = 2,     // node count below 2 or above 32767
  kExitCannotRead = 3,       // configuration file cannot be opened or held
  kExitNodeFileFailed = 4,   // a node file could not be opened or written
  kExitTemplateMissing = 5,  // a node path template marks no node number
};

#endif  // CFGFAN_EXIT_STATUS_H_
