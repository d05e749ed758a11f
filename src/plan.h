// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// What a run does, decided once from its options and arguments by the
// driver, and read by the loader and the writer alike.
#ifndef CFGFAN_PLAN_H_
#define CFGFAN_PLAN_H_

#include <string>
#include <string_view>
#include <vector>

#include "node_bytes.h"
#include "node_text.h"

// The forms a configuration file's text is held in: the form every node file
// takes, so that a node's file is the held text with its numbers changed.
// In both, a line ends at an LF (a CR right before it belongs to the break).
enum class TextForm {
  // DOS text: every CR and every Ctrl-Z dropped wherever it stands, LF ends
  // a line, and the lines joined by CR LF with no break after the last.
  kDos,
  // The bytes as they stand (-k): LF or CR LF, a last line break, a Ctrl-Z.
  kKept,
};

// What a run does with the node files.
enum class Mode {
  kWrite,       // writes every one
  kUpdate,      // -u: writes those that differ from what they would get
  kCheck,       // -c: compares each, says which differ, writes nothing
  kShow,        // -n: decides and says what it would write, writes nothing
  kShowUpdate,  // -n -u: the same for an update
};

// Whether the run writes node files (and removes a stopped run's files).
inline bool writes(Mode mode) { return mode == Mode::kWrite || mode == Mode::kUpdate; }

// Whether each node file is compared with its new bytes first.
inline bool compares(Mode mode) { return mode == Mode::kUpdate || mode == Mode::kCheck || mode == Mode::kShowUpdate; }

// Whether the run only says what it would write (-n).
inline bool showsOnly(Mode mode) { return mode == Mode::kShow || mode == Mode::kShowUpdate; }

// The largest node count accepted.
inline constexpr long long kMaxNodeCount = 32767;

struct Plan {
  std::string configName;              // the configuration file, as given
  std::vector<std::string> templates;  // the positional one first, then those of -t
  long long nodeCount = 0;
  // The name the node files are named after (the configuration file's, or
  // with -o the name given, `named`) and its parts around the node number.
  std::string namedAfter;
  NumberedName names;
  bool named = false;
  // How the file is held and which places change: -k, -a, -x (the first
  // template's numbers hexadecimal).
  TextForm form = TextForm::kDos;
  bool everyPlace = false;
  bool hex = false;
  // What each node gets at each place: its number, or with -l a list's
  // text, or with -b a number counted up; with -z every number written
  // keeps the width of the digits it replaces (in the name, and at each
  // place) when those have leading zeros. `values.ownNumber` is the
  // configuration file's own node number.
  NodeValues values;
  // What is done with the node files (decided once, from the options), and
  // whether each written file's data is on the disk before it is renamed.
  Mode mode = Mode::kWrite;
  bool durable = true;
  // -q: standard output holds only what changed or differs.
  bool quiet = false;
  // Standard output is a terminal: a file's lines are shown with their
  // control bytes made visible.
  bool terminal = false;
  // The runs of digits in the folders of the name the node files are named
  // after that hold its own node number (in file order), and whether they
  // change with the node too (-p).
  std::vector<NodePlace> folderNumbers;
  bool numberedFolders = false;
  // -e: the nodes whose files the run leaves alone (by node number, the
  // count's size and one), never read, written, checked or counted as
  // failed; `leftOutAsGiven` as the sysop wrote them, for the summary.
  std::vector<bool> leftOut;
  std::string leftOutAsGiven;
  // -m: a node's missing folder is made like node 1's.
  bool makeFolders = false;
};

// Reads a list of nodes to leave out ("3,7", "3-5,9"), each from 1 to
// `count`, into `leftOut` (of size count + 1). Returns false, changing
// nothing beyond what it set, for a list that holds anything else.
bool readNodeList(std::string_view list, long long count, std::vector<bool>& leftOut);

// Whether node `node` is one the run leaves alone (-e).
inline bool isLeftOut(const Plan& plan, long long node) {
  return node < static_cast<long long>(plan.leftOut.size()) && plan.leftOut[static_cast<std::size_t>(node)];
}

// Finds the runs of digits in the folders of `name` (up to its last folder
// separator, `folders` bytes of it) that hold `number` by value, before the
// name's own number (the last run of digits, at `own`).
std::vector<NodePlace> folderNumbersIn(const std::string& name, std::size_t folders, std::size_t own,
                                       long long number);

// The name of node `node`'s file: the name the node files are named after
// with the node's number in place of its own (and, with -p, of the folders'
// runs that hold it), with -z as wide as the digits it replaces.
std::string nodeFileName(const Plan& plan, long long node);

// Whether `entry`, a name in a node folder, is one of the temporary names a
// run of cfgfan gives a node file's new file (a node file's name of the
// plan's, or none for the short form, then ".cfgfan-" and the process's,
// node's and attempt's numbers), which a stopped run may have left: never
// one of the process numbered `process`, this run, which may be making it.
bool isLeftoverName(const Plan& plan, std::string_view entry, unsigned long process);

// The lowest node a run writes: 2 where node 1's own file is the one read.
inline long long firstNode(const Plan& plan) { return plan.named || plan.names.number != 1 ? 1 : 2; }

#endif  // CFGFAN_PLAN_H_
