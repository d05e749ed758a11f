// Writing the configuration file of every other node.
#ifndef CFGFAN_COPY_WRITER_H_
#define CFGFAN_COPY_WRITER_H_

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "config_loader.h"

// Writes the file of every node from 1 to nodeCount except the one numbered
// in configName, named after configName with the node's number in place of
// its own. Each holds the text of `lines` with the node's number at every
// one of `places` (in file order, none overlapping). Reports each file on
// `out` ("Wrote <name>") or `err` (a warning), and returns
// kExitNodeFileFailed when any node file was not written, kExitOk otherwise.
int writeNodeCopies(const std::string& configName, long long nodeCount,
                    const ConfigLines& lines, const std::vector<NodePlace>& places,
                    std::ostream& out, std::ostream& err);

// The dry run of writeNodeCopies: writes nothing. On `out`, each line that
// a place is in, once and in file order ("Line <n>: <line>"), then for every
// node "Would write <name>", or on `err` the warning a real run would give
// where that can be known without writing (the configuration file itself,
// no regular file or link, read-only, a missing or unwritable folder).
// Returns kExitNodeFileFailed when any node got a warning, kExitOk otherwise.
int showNodeCopies(const std::string& configName, long long nodeCount,
                   const ConfigLines& lines, const std::vector<NodePlace>& places,
                   std::ostream& out, std::ostream& err);

#endif  // CFGFAN_COPY_WRITER_H_
