// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "driver.h"

#include <algorithm>
#include <new>

#include "config_loader.h"
#include "copy_writer.h"
#include "console.h"
#include "exit_status.h"
#include "node_text.h"
#include "platform.h"

namespace {

// What the options before the three arguments ask for.
struct Options {
  std::vector<std::string> templates;  // those of -t, in order
  std::vector<std::string> leftOut;    // the lists of -e, in order
  std::string numbering;               // that of -d, when `numbered`
  bool numbered = false;
  std::string namedLike;               // that of -o, when `named`
  std::size_t first = 0;               // the index of the first argument
  bool help = false, version = false, dryRun = false, noSync = false, keepWidth = false,
       named = false, everyPlace = false, keepBreaks = false, lists = false, countUp = false,
       hex = false, check = false, update = false, numberedFolders = false, allFolders = false,
       quiet = false, makeFolders = false;
  std::string error;  // the message of a wrong option
};

// An option: how it is written, what the usage says of it, and what it
// sets. The one table that reading the options and the usage both follow.
struct OptionSpec {
  char letter;           // -x, or 0 for none
  const char* word;      // --word, or nullptr
  const char* alias;     // another spelling (/?), or nullptr
  const char* argument;  // the argument it takes, as the usage names it, or nullptr
  const char* help;
  bool Options::*flag;  // what it sets, for an option without an argument
  const char* missing;  // the error for an argument not given
};

constexpr OptionSpec kOptions[] = {
    {'t', nullptr, nullptr, "<template>", "change the node number after this template too", nullptr,
     "ERROR: Option -t needs a node path template."},
    {'e', nullptr, nullptr, "<nodes>", "leave these nodes' files alone (-e 3,7 or -e 3-5)", nullptr,
     "ERROR: Option -e needs the nodes to leave out."},
    {'a', nullptr, nullptr, nullptr, "change every line where a template stands before a number",
     &Options::everyPlace, nullptr},
    {'o', nullptr, nullptr, "<name>", "name the node files like this one (NODE1.CFG)", nullptr,
     "ERROR: Option -o needs a node file name."},
    {'z', nullptr, nullptr, nullptr, "keep the width of numbers that have leading zeros",
     &Options::keepWidth, nullptr},
    {'k', nullptr, nullptr, nullptr, "keep node 1's line breaks, its last one and a Ctrl-Z",
     &Options::keepBreaks, nullptr},
    {'l', nullptr, nullptr, nullptr, "a template with commas lists every node's text, node 1's first",
     &Options::lists, nullptr},
    {'b', nullptr, nullptr, nullptr, "count up from each number in node 1's file (7001: node 3 gets 7003)",
     &Options::countUp, nullptr},
    {'x', nullptr, nullptr, nullptr, "the node path template's numbers are hexadecimal (node 10: 0a)",
     &Options::hex, nullptr},
    {'d', nullptr, nullptr, "<digits>", "node numbers in names and after templates: hex, HEX, letters (10: A)",
     nullptr, "ERROR: Option -d needs hex, HEX, letters or the characters that name the nodes."},
    {'p', "--path", nullptr, nullptr, "the folders' node number changes too (NODE1\\NODE1.DAT: NODE2\\NODE2.DAT)",
     &Options::numberedFolders, nullptr},
    {0, "--all-folders", nullptr, nullptr, "with -p, the number may change in more than one folder of the path",
     &Options::allFolders, nullptr},
    {'m', nullptr, nullptr, nullptr, "make a node's missing folder, like node 1's", &Options::makeFolders,
     nullptr},
    {'n', "--dry-run", nullptr, nullptr, "show what would change and be written; write nothing",
     &Options::dryRun, nullptr},
    {'c', "--check", nullptr, nullptr, "tell which node files differ from what would be written; write nothing",
     &Options::check, nullptr},
    {'u', "--update", nullptr, nullptr, "write only the node files that differ", &Options::update, nullptr},
    {'q', "--quiet", nullptr, nullptr, "print only what is written or differs; warnings as ever",
     &Options::quiet, nullptr},
    {0, "--no-sync", nullptr, nullptr, "do not wait for the disk to hold each file (faster)",
     &Options::noSync, nullptr},
    {'h', "--help", "/?", nullptr, "show this help", &Options::help, nullptr},
    {0, "--version", nullptr, nullptr, "show the version", &Options::version, nullptr},
};

void writeUsage(std::ostream& out) {
  writeLine(out, "Usage:");
  writeLine(out, "cfgfan <config filename> <node path template> <total number of nodes>");
  writeLine(out, "");
  writeLine(out, "The config filename is assumed to have a number in it (i.e.,");
  writeLine(out, "NODE1.CFG), and the node path template is assumed to have");
  writeLine(out, "the node number at the end (i.e., \"D:\\BBS\\NODE1\").");
  writeLine(out, "");
  constexpr std::size_t kColumn = 17;  // where the help text starts
  for (const OptionSpec& option : kOptions) {
    std::string names;
    if (option.letter != 0) names = std::string("-") + option.letter;
    for (const char* spelling : {option.word, option.alias})
      if (spelling) names += (names.empty() ? "" : ", ") + std::string(spelling);
    if (option.argument) names += std::string(" ") + option.argument;
    names.resize(std::max(names.size() + 1, kColumn), ' ');
    writeLine(out, "  " + names + option.help);
  }
  writeLine(out, "  --               end of the options");
  writeLine(out, "  Options come before the three arguments.");
}

// Help and the version end the options: the rest is not read.
bool endsOptions(const OptionSpec& option) {
  return option.flag == &Options::help || option.flag == &Options::version;
}

// Keeps the argument `value` of the option written `letter`.
void takeArgument(Options& options, char letter, const std::string& value) {
  if (letter == 't') {
    options.templates.push_back(value);
  } else if (letter == 'e') {
    options.leftOut.push_back(value);
  } else if (letter == 'd') {
    options.numbering = value;
    options.numbered = true;
  } else {
    options.namedLike = value;
    options.named = true;
  }
}

// Options stand only before the three arguments: the first argument that
// is not one, or the one after "--", begins them. Letters may be grouped
// (-nt X is -n -t X), and an option's argument may be attached (-tX).
Options readOptions(const std::vector<std::string>& args) {
  Options options;
  std::size_t& i = options.first;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    const OptionSpec* spelled = nullptr;  // spelled out: --word or an alias
    for (const OptionSpec& option : kOptions)
      if ((option.word && arg == option.word) || (option.alias && arg == option.alias)) spelled = &option;
    if (spelled) {
      options.*(spelled->flag) = true;
      if (endsOptions(*spelled)) break;
      ++i;
      continue;
    }
    if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') {
      if (arg.size() > 1 && arg[0] == '-') options.error = "ERROR: Unknown option: " + arg;
      break;  // the first of the three arguments (a lone "-" is one)
    }
    ++i;
    for (std::size_t j = 1; j < arg.size(); ++j) {
      const OptionSpec* option = nullptr;
      for (const OptionSpec& candidate : kOptions)
        if (candidate.letter == arg[j]) option = &candidate;
      if (!option) {
        options.error = "ERROR: Unknown option: " + arg;
        return options;
      }
      if (option->flag) {
        options.*(option->flag) = true;
        if (endsOptions(*option)) return options;
        continue;
      }
      // The rest of the group is the argument, or else the next one is.
      std::string value = arg.substr(j + 1);
      if (value.empty()) {
        if (i == args.size()) {
          options.error = option->missing;
          return options;
        }
        value = args[i++];
      }
      takeArgument(options, option->letter, value);
      break;
    }
  }
  return options;
}

// Whether a word is written as an option is: a dash and more, or /?. A
// dash before a digit is a negative number, and reads as one.
bool looksLikeOption(const std::string& word) {
  return (word.size() > 1 && word[0] == '-' && !isDigit(word[1])) || word == "/?";
}

// After an option error or the usage for a wrong number of arguments.
void writeTryHelp(std::ostream& err) {
  writeLine(err, "Try 'cfgfan --help' for more information.");
}

// A template's texts, split at its commas.
std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> texts;
  for (std::size_t from = 0;;) {
    const std::size_t comma = list.find(',', from);
    texts.push_back(list.substr(from, comma - from));
    if (comma == std::string::npos) return texts;
    from = comma + 1;
  }
}

// The names of the folders of `name` that the places (in their folders'
// part) stand in, each once, in order.
std::vector<std::string> foldersHolding(const std::string& name, const std::vector<NodePlace>& places) {
  std::vector<std::string> folders;
  std::size_t last = std::string::npos;
  for (const NodePlace& place : places) {
    std::size_t begin = place.pos;
    while (begin > 0 && !isFolderSeparator(name[begin - 1])) --begin;
    if (begin == last) continue;
    last = begin;
    std::size_t end = place.pos;
    while (end < name.size() && !isFolderSeparator(name[end])) ++end;
    folders.push_back(name.substr(begin, end - begin));
  }
  return folders;
}

// Checks the three arguments after the options: the count, the templates,
// and a number in the name the node files are named after (which a name
// without one would send every node's copy to a file named by the bare
// number). Returns kExitOk and fills the plan's names and values, or the
// status of the error it reported.
// The node files' names: after the configuration file's, or with -o after
// the name given, decided here once. Returns kExitOk or the usage error,
// said on `err`.
int checkNames(const Options& options, Plan& job, std::ostream& err) {
  job.named = options.named;
  job.namedAfter = options.named ? options.namedLike : job.configName;
  const std::string& namedAfter = job.namedAfter;
  if (lastDigitPos(namedAfter) == std::string::npos) {
    writeLine(err, options.named ? "ERROR: The node file name given with -o holds no node number."
                                 : "ERROR: The configuration file name holds no node number; name the "
                                   "node files with -o.");
    writeLine(err, "Specified: " + namedAfter);
    return kExitUsage;
  }
  job.names = splitNumberedName(namedAfter);
  job.values.ownNumber = job.names.number;
  job.folderNumbers = folderNumbersIn(namedAfter, folderOf(namedAfter).size(), job.names.prefix.size(),
                                      job.names.number);
  // With -p, a path whose number stands in more than one folder's name
  // (board1/node1/DOOR1.CFG) would send node 2's file into another board's
  // folders: only where the sysop says every one of them is meant.
  if (options.numberedFolders && !options.allFolders) {
    const std::vector<std::string> folders = foldersHolding(namedAfter, job.folderNumbers);
    if (folders.size() > 1) {
      std::string named;
      for (const std::string& folder : folders) named += (named.empty() ? "" : ", ") + folder;
      writeLine(err, "ERROR: The node number stands in more than one folder of the name: " + named + ".");
      writeLine(err, "Specified: " + namedAfter);
      writeLine(err, "Give --all-folders to change every one of them.");
      return kExitUsage;
    }
  }
  return kExitOk;
}

// Each template's list of texts, one for every node, where -l makes it one.
// Returns kExitOk or the usage error, said on `err`.
int checkLists(const Options& options, Plan& job, std::ostream& err) {
  // A list holds a text for every node from 1 to the count, or to the
  // file's own node where that is higher.
  const long long texts = std::max(job.nodeCount, job.names.number);
  std::vector<std::vector<std::string>>& lists = job.values.lists;
  // A list a batch file's %1 cut at its first comma arrives as a plain
  // template: written, it would give every node its number after node 1's
  // text, where the list named each one's.
  const auto isList = [](const std::string& nodeTemplate) { return nodeTemplate.find(',') != std::string::npos; };
  if (options.lists && std::none_of(job.templates.begin(), job.templates.end(), isList)) {
    writeLine(err, "ERROR: Option -l is given, but no template is a list (none holds a comma).");
    writeLine(err, "Specified: " + job.templates.front());
    writeLine(err, "Hint: A batch file's %1 ends at the first comma of what it was given: quote the list "
                   "where the batch file is called (\"C:\\KWORK1,C:\\KWORK2\").");
    return kExitUsage;
  }
  for (const std::string& nodeTemplate : job.templates) {
    lists.emplace_back();
    if (!options.lists || !isList(nodeTemplate)) continue;
    lists.back() = splitList(nodeTemplate);
    const std::vector<std::string>& list = lists.back();
    const auto breaks = [](const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; };
    if (job.names.number < 1)
      // A list's texts are for nodes 1 and up: node 0's file has none.
      writeLine(err, "ERROR: The template list holds no text for node " + formatDecimal(job.names.number) +
                         "'s file.");
    else if (static_cast<long long>(list.size()) != texts)
      writeLine(err, "ERROR: The template list holds " + formatDecimal(static_cast<long long>(list.size())) +
                         " texts for " + formatDecimal(texts) + " nodes.");
    else if (std::find(list.begin(), list.end(), std::string()) != list.end())
      writeLine(err, "ERROR: The template list holds an empty text.");
    else if (std::find_if(list.begin(), list.end(), breaks) != list.end())
      // It would land in the node files as a bare line break.
      writeLine(err, "ERROR: The template list holds a line break.");
    else
      continue;
    writeLine(err, "Specified: " + nodeTemplate);
    return kExitUsage;
  }
  return kExitOk;
}

// How -d writes the node numbers, into the plan's values. Returns kExitOk,
// or the status of the error it reported: a numbering that is none, -x
// beside it, or more nodes than a run of characters names.
int checkNumbering(const Options& options, Plan& job, std::ostream& err) {
  if (!options.numbered) return kExitOk;
  if (options.hex) {
    writeLine(err, "ERROR: Options -x and -d cannot be used together.");
    return kExitUsage;
  }
  Numbering& numbering = job.values.numbering;
  const std::string& given = options.numbering;
  if (given == "hex" || given == "HEX") {
    numbering.radix = 16;
    numbering.upper = given == "HEX";
    return kExitOk;
  }
  numbering.run = given == "letters" ? kLetterDigits : given;
  std::string sorted = numbering.run;
  std::sort(sorted.begin(), sorted.end());
  const auto named = [](char c) { return isDigit(c) || isLetter(c); };
  if (sorted.size() < 2 || !std::all_of(sorted.begin(), sorted.end(), named) ||
      std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    writeLine(err, "ERROR: Option -d takes hex, HEX, letters, or the letters and digits that name nodes 1, 2, 3 "
                   "and on, each once (123456789ABC).");
    writeLine(err, "Specified: " + given);
    return kExitUsage;
  }
  const auto most = static_cast<long long>(numbering.run.size());
  if (job.nodeCount > most) {
    writeLine(err, "ERROR: The total number of nodes must be " + formatDecimal(most) + " or less with -d " + given +
                       ".");
    writeLine(err, "Specified: " + formatDecimal(job.nodeCount));
    return kExitBadNodeCount;
  }
  return kExitOk;
}

int checkArguments(const std::vector<std::string>& args, const Options& options, Plan& job,
                   std::ostream& err) {
  job.configName = args[options.first];
  job.templates = {args[options.first + 1]};
  job.templates.insert(job.templates.end(), options.templates.begin(), options.templates.end());
  const std::string& count = args[options.first + 2];
  if (looksLikeOption(count)) {
    // An option where the count stands, out of habit: not read as 0.
    writeLine(err, "ERROR: The total number of nodes must be a number.");
    writeLine(err, "Specified: " + count);
    return kExitBadNodeCount;
  }
  job.nodeCount = parseDecimal(count);
  if (job.nodeCount < 2 || job.nodeCount > kMaxNodeCount) {
    writeLine(err, job.nodeCount < 2 ? "ERROR: The total number of nodes must be 2 or more."
                                     : "ERROR: The total number of nodes must be " +
                                           formatDecimal(kMaxNodeCount) + " or less.");
    writeLine(err, "Specified: " + formatDecimal(job.nodeCount));
    return kExitBadNodeCount;
  }
  for (const std::string& nodeTemplate : job.templates) {
    if (nodeTemplate.empty()) {
      writeLine(err, "ERROR: The node path template must not be empty.");
      return kExitUsage;
    }
  }
  if (const int numbered = checkNumbering(options, job, err); numbered != kExitOk) return numbered;
  for (const std::string& list : options.leftOut) {
    if (!readNodeList(list, job.nodeCount, job.leftOut)) {
      writeLine(err, "ERROR: The nodes to leave out must be node numbers from 1 to " + formatDecimal(job.nodeCount) +
                         ", such as 3,7 or 3-5.");
      writeLine(err, "Specified: " + list);
      return kExitUsage;
    }
    job.leftOutAsGiven += (job.leftOutAsGiven.empty() ? "" : ",") + list;
  }
  const int named = checkNames(options, job, err);
  return named != kExitOk ? named : checkLists(options, job, err);
}

void writeSummary(const Plan& job, std::ostream& out) {
  writeLine(out, "Configuration file to read: " + job.configName);
  for (const std::string& nodeTemplate : job.templates)
    writeLine(out, "             Path template: " + nodeTemplate);
  if (job.named) writeLine(out, "     Node files named like: " + job.namedAfter);
  writeLine(out, "     Total number of nodes: " + formatDecimal(job.nodeCount));
  if (!job.leftOutAsGiven.empty()) writeLine(out, "            Nodes left out: " + job.leftOutAsGiven);
  writeLine(out, "");
}

// The status a load that did not succeed ends the run with.
int loadStatus(LoadOutcome outcome) {
  switch (outcome) {
    case LoadOutcome::kLoaded:
      return kExitOk;
    case LoadOutcome::kCannotOpen:
    case LoadOutcome::kReadError:
    case LoadOutcome::kOutOfMemory:
    case LoadOutcome::kBinary:
      return kExitCannotRead;
    case LoadOutcome::kTemplateMissing:
    case LoadOutcome::kBelowZero:
      return kExitTemplateMissing;
  }
  return kExitCannotRead;
}

// Writes every node's file; memory that runs out there ends the run
// (`stopped`) with nothing pending left behind, the files already written
// kept, and a status that says whether there are any.
int writeCopies(const Plan& plan, const ConfigLoad& load, bool& stopped, CopyProgress& progress,
                std::ostream& out, std::ostream& err) {
  try {
    return writeNodeCopies(plan, load, progress, out, err);
  } catch (const std::bad_alloc&) {
    removePendingFiles();
    stopped = true;
    warn(err, "Not enough memory - Cannot continue.", outOfMemoryText());
    return progress.written > 0 ? kExitNodeFileFailed : kExitCannotRead;
  }
}

// What the options ask of the node files, in the plan.
void planTheRun(const Options& options, Plan& plan) {
  plan.form = options.keepBreaks ? TextForm::kKept : TextForm::kDos;
  plan.everyPlace = options.everyPlace;
  plan.hex = options.hex;
  plan.values.countUp = options.countUp;
  plan.values.keepWidth = options.keepWidth;
  // A check writes nothing already: with -n it is a check all the same.
  plan.mode = options.check    ? Mode::kCheck
              : options.update ? (options.dryRun ? Mode::kShowUpdate : Mode::kUpdate)
              : options.dryRun ? Mode::kShow
                               : Mode::kWrite;
  plan.durable = !options.noSync;
  plan.quiet = options.quiet;
  plan.numberedFolders = options.numberedFolders;
  plan.makeFolders = options.makeFolders;
}

// The whole Plan, built once from the options and the three arguments:
// nothing after it reads the options. Returns kExitOk, or the status of the
// usage error it reported.
int planFrom(const std::vector<std::string>& args, const Options& options, bool terminal, Plan& plan,
             std::ostream& err) {
  if (const int status = checkArguments(args, options, plan, err); status != kExitOk) return status;
  planTheRun(options, plan);
  plan.terminal = terminal;
  return kExitOk;
}

// The last line of a check. Files that could not be checked are counted
// apart, so that "0 not in step" never reads as all being well.
// Nodes left out (-e) are counted too, so that a count that is short of the
// board's is never taken for all of it.
std::string checkSummary(const CopyProgress& progress, int status) {
  const long long leftOut = progress.leftOut;
  const std::string end =
      leftOut == 0 ? "." : " (" + formatDecimal(leftOut) + (leftOut == 1 ? " node" : " nodes") + " left out).";
  if (progress.unlike == 0 && progress.unchecked == 0 && status == kExitOk)
    return "Check: every node file is in step" + end;
  const std::string of = " of " + formatDecimal(progress.checked) + " node files ";
  const std::string unlike = formatDecimal(progress.unlike), unchecked = formatDecimal(progress.unchecked);
  if (progress.unchecked == 0) return "Check: " + unlike + of + "are not in step" + end;
  if (progress.unlike == 0) return "Check: " + unchecked + of + "could not be checked" + end;
  return "Check: " + unlike + of + "are not in step; " + unchecked + " could not be checked" + end;
}

// The trap of a quoted path that ends in a backslash ("C:\BBS\NODE\" 4):
// the backslash keeps the closing quote, and the rest of the line joins the
// argument. Empty where no argument holds a quote before a blank.
std::string quoteTrapHint(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    const std::size_t quote = arg.find_first_of('"');
    if (quote == std::string::npos || quote + 1 >= arg.size() || (arg[quote + 1] != ' ' && arg[quote + 1] != '\t'))
      continue;
    return "Hint: A backslash right before a quote keeps the quote, and the rest joins the argument: " + arg +
           ". Put the backslash after the closing quote: \"" + arg.substr(0, quote) + "\"\\";
  }
  return std::string();
}

// Says that the run was given other than three arguments. Returns its
// status.
int wrongArgumentCount(const std::vector<std::string>& args, const Options& options, std::ostream& out,
                       std::ostream& err) {
  if (args.size() - options.first > 3) {
    // Named, for an option put last out of habit, and for a word too many.
    const std::string& word = args[options.first + 3];
    writeLine(err, (looksLikeOption(word) ? "ERROR: Options come before the three arguments: "
                                          : "ERROR: Too many arguments: ") +
                       word);
  } else if (!options.quiet) {
    writeUsage(out);
  }
  writeTryHelp(err);
  if (const std::string hint = quoteTrapHint(args); !hint.empty()) writeLine(err, hint);
  return kExitUsage;
}

// The line that names a quiet run on standard error: its configuration
// file and templates, as given.
std::string runNameLine(const std::vector<std::string>& args, const Options& options) {
  std::string templates = args[options.first + 1];
  for (const std::string& more : options.templates) templates += ", " + more;
  return "For " + args[options.first] + (options.templates.empty() ? " (template " : " (templates ") + templates +
         "):";
}

// The run itself; runCfgfan adds what a lost report changes. A quiet run
// names itself (`runName`) before its first line on `err`, where a cron
// mail of several doors' runs would not tell them apart.
int runOnce(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal,
            std::string& runName) {
  const Options options = readOptions(args);
  if (!options.quiet) {
    writeLine(out, std::string("Tavrin's Nodewright version ") + kBannerVersion + " (" + kBannerDate + ")");
    writeLine(out, "");
  }
  if (options.version) {
    writeLine(out, std::string("cfgfan ") + kVersion);
    writeLine(out, "Copyright (C) 2026 the cfgfan authors");
    writeLine(out, "License: MIT <https://opensource.org/licenses/MIT>");
    return kExitOk;
  }
  if (options.help) {
    writeUsage(out);
    return kExitOk;
  }
  if (!options.error.empty() || (options.check && options.update)) {
    writeLine(err, options.error.empty() ? "ERROR: Options -c and -u cannot be used together."
                                         : options.error);
    writeTryHelp(err);
    return kExitUsage;
  }
  if (args.size() - options.first != 3) return wrongArgumentCount(args, options, out, err);
  if (options.quiet) {
    runName = runNameLine(args, options);
    nameRunBeforeFirstLine(err, &runName);
  }
  Plan plan;
  if (const int status = planFrom(args, options, terminal, plan, err); status != kExitOk) return status;
  if (!plan.quiet) writeSummary(plan, out);

  const ConfigLoad load = loadConfigLines(plan, out, err);
  if (load.outcome != LoadOutcome::kLoaded) return loadStatus(load.outcome);

  bool stopped = false;
  CopyProgress progress;
  const int status = writeCopies(plan, load, stopped, progress, out, err);
  if (stopped) return status;
  // Quiet, the check's last line only where something is not in step.
  const bool inStep = progress.unlike == 0 && progress.unchecked == 0 && status == kExitOk;
  if (plan.quiet && (plan.mode != Mode::kCheck || inStep)) return status;
  writeLine(out, "");
  if (plan.mode == Mode::kCheck)
    writeLine(out, checkSummary(progress, status));
  else
    writeLine(out, showsOnly(plan.mode) ? "Dry run: nothing was written." : "Done.");
  return status;
}

}  // namespace

int runCfgfan(const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err, bool outIsTerminal) {
  // The node files come first: a report that cannot be written (standard
  // output closed, full or a broken pipe) never stops them, and is told at
  // the end.
  std::string runName;
  int status = kExitOk;
  try {
    status = runOnce(args, out, err, outIsTerminal, runName);
  } catch (...) {
    nameRunBeforeFirstLine(err, nullptr);
    throw;
  }
  if (const int error = reportError(out); error != 0) {
    warn(err, "Warning: Unable to write the report to standard output!", errorText(error));
    // A check whose report is lost has told nothing.
    if (status == kExitOk || status == kExitNotInStep) status = kExitNodeFileFailed;
  }
  nameRunBeforeFirstLine(err, nullptr);
  return status;
}
