// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// What loading the configuration file gives the stages after it: the text
// held, each template's places, and how the load ended.
#ifndef CFGFAN_CONFIG_LOAD_H_
#define CFGFAN_CONFIG_LOAD_H_

#include <string>
#include <vector>

#include "node_bytes.h"
#include "platform.h"

enum class LoadOutcome {
  kLoaded,
  kCannotOpen,       // the file could not be opened
  kReadError,        // a read failed before the end of the file
  kOutOfMemory,      // the file is too large to hold
  kTemplateMissing,  // a template marks no node number, or two the same
  kBelowZero,        // -b: a place would count below 0 for some node
  kBinary,           // without -k: NUL bytes, a binary file's, which DOS text would break
};

struct ConfigLoad {
  LoadOutcome outcome = LoadOutcome::kCannotOpen;
  std::string text;  // held in the mode's form
  // Once loaded: every place that changes, in file order, none overlapping.
  std::vector<NodePlace> places;
  // In a check, and held as DOS text: the line breaks the file has.
  SourceBreaks breaks;
  // The file read, as the node files need it: which file it is (never
  // written as a node file, under whatever name) and the mode new node
  // files get.
  SourceFile source;
};

#endif  // CFGFAN_CONFIG_LOAD_H_
