// Writing the configuration file of every other node.
#ifndef CFGFAN_COPY_WRITER_H_
#define CFGFAN_COPY_WRITER_H_

#include <cstddef>
#include <ostream>
#include <string>

#include "config_loader.h"

// Writes the file of every node from 1 to nodeCount except the one numbered
// in configName, named after configName with the node's number in place of
// its own. Each holds `lines` joined by CR LF, no line break after the last,
// with the line at templateIndex carrying the node's number. Reports each
// file on `out` ("Wrote <name>") or `err` (a warning), and returns
// kExitNodeFileFailed when any node file could not be opened or written
// completely, kExitOk otherwise.
int writeNodeCopies(const std::string& configName,
                    const std::string& nodeTemplate, long long nodeCount,
                    const ConfigLines& lines,
                    std::size_t templateIndex, std::ostream& out,
                    std::ostream& err);

#endif  // CFGFAN_COPY_WRITER_H_
