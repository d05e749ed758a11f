// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The exit statuses of cfgfan, for scripts and batch files to test.
#ifndef CFGFAN_EXIT_STATUS_H_
#define CFGFAN_EXIT_STATUS_H_

enum ExitStatus {
  kExitOk = 0,               // every node file was written (or, in a dry run, would be)
  kExitUsage = 1,            // wrong arguments: their count, an option, an empty template,
                             // a name without a node number
  kExitBadNodeCount = 2,     // node count below 2 or above kMaxNodeCount
  kExitCannotRead = 3,       // configuration file cannot be opened, read whole or held, or
                             // memory ran out before any node file was written
  kExitNodeFileFailed = 4,   // a node file was not written (the others were), a folder
                             // could not be synced, or the report was lost
  kExitTemplateMissing = 5,  // a template marks no node number, or two the same
  kExitNotInStep = 6,        // a check found a node file that differs or is missing
};

#endif  // CFGFAN_EXIT_STATUS_H_
