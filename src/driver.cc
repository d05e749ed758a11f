#include "driver.h"

#include "config_loader.h"
#include "copy_writer.h"
#include "exit_status.h"
#include "node_text.h"
#include "platform.h"

namespace {

void writeUsage(std::ostream& out) {
  writeLine(out, "Usage:");
  writeLine(out, "cfgfan <config filename> <node path template> <total number of nodes>");
  writeLine(out, "");
  writeLine(out, "The config filename is assumed to have a number in it (i.e.,");
  writeLine(out, "NODE1.CFG), and the node path template is assumed to have");
  writeLine(out, "the node number at the end (i.e., \"D:\\BBS\\NODE1\").");
}

}  // namespace

int runCfgfan(const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err) {
  writeLine(out, std::string("Tavrin's Nodewright version ") + kVersion + " (" +
                     kReleaseDate + ")");
  writeLine(out, "");

  if (args.size() != 3) {
    writeUsage(out);
    return kExitUsage;
  }
  const std::string& configName = args[0];
  const std::string& nodeTemplate = args[1];

  const long long nodeCount = parseDecimal(args[2]);
  if (nodeCount < 2 || nodeCount > kMaxNodeCount) {
    writeLine(err, nodeCount < 2
                       ? "ERROR: The total number of nodes must be 2 or more."
                       : "ERROR: The total number of nodes must be 32767 or less.");
    writeLine(err, "Specified: " + formatDecimal(nodeCount));
    return kExitBadNodeCount;
  }

  writeLine(out, "Configuration file to read: " + configName);
  writeLine(out, "             Path template: " + nodeTemplate);
  writeLine(out, "     Total number of nodes: " + formatDecimal(nodeCount));
  writeLine(out, "");

  const ConfigLoad load = loadConfigLines(configName, nodeTemplate, out, err);
  switch (load.outcome) {
    case LoadOutcome::kLoaded:
      break;
    case LoadOutcome::kCannotOpen:
    case LoadOutcome::kReadError:
    case LoadOutcome::kOutOfMemory:
      return kExitCannotRead;
    case LoadOutcome::kTemplateMissing:
      return kExitTemplateMissing;
  }

  const int status = writeNodeCopies(configName, nodeTemplate, nodeCount,
                                     load.lines, load.templateIndex, out, err);
  writeLine(out, "");
  writeLine(out, "Done.");
  return status;
}
