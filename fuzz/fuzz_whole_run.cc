// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Whole runs of cfgfan through runCfgfan, on scenes made from the input: a
// configuration file of door-like bytes under one of a few names, one to
// three templates, a node count, sometimes a dry run, and in the nodes'
// places nothing, old files, read-only files, folders, FIFOs or links. Each
// scene is laid out in a fresh folder (on a RAM-backed file system where
// there is one) and the run is checked against what a sysop is promised:
// the source untouched, nothing left behind, every node file old or right,
// and a status that tells the truth. The expected node text and status come
// from a plain reading of the rules here, not from the program's code.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver.h"
#include "fuzz_check.h"

namespace {

// The input, read a byte at a time; past its end every byte is 0.
struct Input {
  const std::uint8_t* p;
  std::size_t left;
  std::uint8_t next() {
    if (left == 0) return 0;
    --left;
    return *p++;
  }
};

// Pieces that real door files are made of, so that templates are often found.
const std::string kTokens[] = {
    "C:\\BBS\\NODE1", "\r\n", "Node 1", "COM1", "\x1a", "\n", "c:\\bbs\\node1\\", "1",
    std::string("\0", 1), "\r", "NODE", "C:\\BBS\\NODE", "99", "\xff", "Port=COM1 ",
};
constexpr std::size_t kTokenCount = sizeof kTokens / sizeof kTokens[0];
const std::string kTemplates[] = {"C:\\BBS\\NODE", "Node ", "COM", "c:\\bbs\\node", "NODE",
                                  "C:\\BBS\\", "NODE1", "Port=COM"};

// What may stand at a node's name before the run.
enum Place { kNothing, kOldFile, kReadOnly, kFolder, kLinkToSource, kHardLinkToSource,
             kLinkElsewhere, kDanglingLink, kFifo, kPlaceCount };

struct Scene {
  bool dryRun = false;
  bool lists = false, countUp = false, hex = false;  // -l, -b, -x
  bool quiet = false;            // -q
  bool numberedFolders = false;  // -p, with the node's folders named node1/DOOR1.CFG
  int shape = 0;  // the configuration's name: NODE1.CFG, GAME.CFG, node1/DOOR.CFG, NODE3.CFG
  long count = 2;
  std::vector<std::string> templates;
  std::vector<Place> places;  // for nodes 1 to count
  std::string config;         // the configuration file's bytes
};

Scene readScene(Input in) {
  Scene scene;
  const std::uint8_t flags = in.next();
  scene.dryRun = flags & 1;
  scene.shape = (flags >> 1) & 3;
  scene.lists = (flags >> 3) & 1;
  scene.countUp = (flags >> 4) & 1;
  scene.hex = (flags >> 5) & 1;
  scene.quiet = (flags >> 7) & 1;
  const std::uint8_t count = in.next();
  scene.count = 2 + count % 4;
  scene.numberedFolders = scene.shape == 2 && (count & 128);
  const int templates = 1 + in.next() % 3;
  for (int i = 0; i < templates; ++i) {
    const std::uint8_t t = in.next();
    if (t < 224) {
      scene.templates.push_back(kTemplates[t % (sizeof kTemplates / sizeof kTemplates[0])]);
    } else {
      std::string own;
      for (int n = in.next() % 5; n > 0; --n) own.push_back(static_cast<char>(in.next()));
      scene.templates.push_back(own);
    }
  }
  // With -l the node path template becomes a list of every node's text:
  // the template and the node's number, on drive D from node 3 on when
  // the flags say so.
  const long own = scene.shape == 3 ? 3 : 1;
  if (scene.lists && !scene.templates[0].empty() &&
      scene.templates[0].find(',') == std::string::npos) {
    std::string list;
    for (long node = 1; node <= std::max(scene.count, own); ++node)
      list += (node > 1 ? "," : "") + std::string((flags & 64) && node >= 3 ? "D" : "") +
              scene.templates[0] + std::to_string(node);
    scene.templates[0] = list;
  }
  for (long node = 1; node <= scene.count; ++node) {
    const std::uint8_t b = in.next();
    scene.places.push_back(b < 128 ? kNothing : static_cast<Place>(b % kPlaceCount));
  }
  while (in.left > 0 && scene.config.size() < 4096) {
    const std::uint8_t b = in.next();
    if (b < kTokenCount) scene.config += kTokens[b];
    else scene.config.push_back(static_cast<char>(b));
  }
  return scene;
}

std::string configName(const Scene& s) {
  const char* names[] = {"NODE1.CFG", "GAME.CFG", "node1/DOOR.CFG", "NODE3.CFG"};
  return s.numberedFolders ? "node1/DOOR1.CFG" : names[s.shape];
}

// Shape 1, a master file without a number, is fanned out with -o GAME1.CFG.
long sourceNumber(const Scene& s) { return s.shape == 1 ? 0 : s.shape == 3 ? 3 : 1; }

// The node number the file's own values are for (from -o GAME1.CFG too).
long ownNumber(const Scene& s) { return s.shape == 3 ? 3 : 1; }

std::string nodeName(const Scene& s, long node) {
  const std::string n = std::to_string(node);
  switch (s.shape) {
    case 1: return "GAME" + n + ".CFG";
    case 2: return "node" + n + "/DOOR" + (s.numberedFolders ? n : "") + ".CFG";
    default: return "NODE" + n + ".CFG";
  }
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

// Every entry under the scene's folder: its kind, mode and inode, but for a
// folder its size and modification time, a link's target and a file's bytes.
using Snapshot = std::map<std::string, std::string>;

void take(const std::string& dir, const std::string& prefix, Snapshot& snapshot) {
  DIR* d = opendir(dir.c_str());
  FUZZ_CHECK(d != nullptr);
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name, key = prefix + name;
    struct stat st {};
    FUZZ_CHECK(lstat(path.c_str(), &st) == 0);
    std::ostringstream entry;
    // A folder's own time changes with what is written in it.
    entry << (st.st_mode & S_IFMT) << " " << (st.st_mode & 07777) << " " << st.st_ino;
    if (!S_ISDIR(st.st_mode))
      entry << " " << st.st_size << " " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
    if (S_ISLNK(st.st_mode)) {
      char target[256];
      const ssize_t n = readlink(path.c_str(), target, sizeof target);
      entry << " -> " << std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    } else if (S_ISREG(st.st_mode)) {
      entry << " " << readBytes(path);
    }
    snapshot[key] = entry.str();
    if (S_ISDIR(st.st_mode)) take(path, key + "/", snapshot);
  }
  closedir(d);
}

Snapshot takeSnapshot() {
  Snapshot snapshot;
  take(".", "", snapshot);
  return snapshot;
}

// The DOS text rules, byte by byte: CR and Ctrl-Z dropped, LF ends a line.
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  bool open = false;
  for (char c : text) {
    if (c == '\r' || c == '\x1a') continue;
    if (!open) lines.emplace_back();
    open = c != '\n';
    if (open) lines.back().push_back(c);
  }
  return lines;
}

bool digit(char c) { return c >= '0' && c <= '9'; }
bool hexDigit(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// A template's node number: line, first digit, digit count.
struct Mark {
  std::size_t line = 0, start = 0, length = 0;
  int list = -1;   // a list's own text: the template's index
  int radix = 10;
};

// 0 found, 1 found only without a number, 2 not found.
// With `hex` the number is a run of hexadecimal digits; with `text` the
// template is a list's own text, which needs no number after it but never
// ends in a digit where another follows.
// The last line with a number is the one, unless its number is not `own`
// (the file's node; -1: no such rule) and an earlier line's is.
int findMark(const std::vector<std::string>& lines, const std::string& tmpl, Mark& mark, bool hex,
             bool text, long own) {
  const auto isOwn = [&](const Mark& m) {
    std::string digits = lines[m.line].substr(m.start, m.length);
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    for (char& c : digits) c = lower(c);
    std::ostringstream number;
    number << (hex ? std::hex : std::dec) << own;
    return digits == number.str();
  };
  bool found = false;
  std::size_t ownDigits = 0;
  while (ownDigits < tmpl.size() && digit(tmpl[tmpl.size() - 1 - ownDigits])) ++ownDigits;
  bool occurs = false;
  for (int folded = 0; folded < 2; ++folded) {
    for (std::size_t l = lines.size(); l-- > 0;) {
      const std::string& line = lines[l];
      for (std::size_t at = 0; at < line.size(); ++at) {
        // As typed; then any letter case, and a run of blanks (spaces and
        // tabs) in the template for a run of one or more in the line.
        std::size_t p = at;
        bool match = true;
        for (std::size_t i = 0; i < tmpl.size() && match; ++i) {
          const auto blank = [](char c) { return c == ' ' || c == '\t'; };
          if (p >= line.size()) {
            match = false;
          } else if (folded && blank(tmpl[i])) {
            match = blank(line[p]);
            while (i + 1 < tmpl.size() && blank(tmpl[i + 1])) ++i;
            while (p < line.size() && blank(line[p])) ++p;
          } else {
            match = folded ? lower(line[p]) == lower(tmpl[i]) : line[p] == tmpl[i];
            ++p;
          }
        }
        if (!match) continue;
        if (text) {
          if (digit(tmpl.back()) && p < line.size() && digit(line[p])) continue;
          mark = {l, at, p - at, -1, 10};
          return 0;
        }
        occurs = true;
        std::size_t end = p;
        while (end < line.size() && (hex ? hexDigit(line[end]) : digit(line[end]))) ++end;
        const std::size_t start = p - ownDigits;
        if (end > start) {
          const Mark here = {l, start, end - start, -1, 10};
          if (!found) mark = here;
          if (found && isOwn(here)) {
            mark = here;
            return 0;
          }
          found = true;
          if (own < 0 || isOwn(mark)) return 0;
          break;  // on to the line before, which may hold the own number
        }
      }
    }
    if (found) return 0;
  }
  return occurs ? 1 : 2;
}

void lay(const Scene& s) {
  FUZZ_CHECK(mkdir("outside", 0755) == 0);
  writeBytes("outside/target", "not the board's");
  FUZZ_CHECK(mkdir("board", 0755) == 0);
  FUZZ_CHECK(chdir("board") == 0);
  if (s.shape == 2) FUZZ_CHECK(mkdir("node1", 0755) == 0);
  writeBytes(configName(s), s.config);
  const std::string up = s.shape == 2 ? "../" : "";
  for (long node = 1; node <= s.count; ++node) {
    if (node == sourceNumber(s)) continue;
    const std::string name = nodeName(s, node);
    const Place place = s.places[static_cast<std::size_t>(node - 1)];
    if (s.shape == 2 && place != kNothing) FUZZ_CHECK(mkdir(("node" + std::to_string(node)).c_str(), 0755) == 0);
    switch (place) {
      case kNothing: break;
      case kOldFile: writeBytes(name, "old " + name); break;
      case kReadOnly:
        writeBytes(name, "locked " + name);
        FUZZ_CHECK(chmod(name.c_str(), 0444) == 0);
        break;
      case kFolder: FUZZ_CHECK(mkdir(name.c_str(), 0755) == 0); break;
      case kLinkToSource:
        FUZZ_CHECK(symlink((up + configName(s)).c_str(), name.c_str()) == 0);
        break;
      case kHardLinkToSource: FUZZ_CHECK(link(configName(s).c_str(), name.c_str()) == 0); break;
      case kLinkElsewhere:
        FUZZ_CHECK(symlink((up + "../outside/target").c_str(), name.c_str()) == 0);
        break;
      case kDanglingLink: FUZZ_CHECK(symlink("never-made", name.c_str()) == 0); break;
      case kFifo: FUZZ_CHECK(mkfifo(name.c_str(), 0644) == 0); break;
      case kPlaceCount: break;
    }
  }
}

void removeAll(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0755);
    if (DIR* d = opendir(path.c_str())) {
      std::vector<std::string> names;
      while (const dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      closedir(d);
      for (const std::string& name : names) removeAll(path + "/" + name);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

std::string scratchRoot() {
  struct stat st {};
  const char* shm = "/dev/shm";
  return stat(shm, &st) == 0 && S_ISDIR(st.st_mode) && access(shm, W_OK) == 0 ? shm : "/tmp";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Scene scene = readScene(Input{data, size});

  static const std::string root = scratchRoot() + "/cfgfan-fuzz-" + std::to_string(getpid());
  static char home[4096];
  if (home[0] == '\0') FUZZ_CHECK(getcwd(home, sizeof home) != nullptr);
  removeAll(root);
  FUZZ_CHECK(mkdir(root.c_str(), 0755) == 0);
  FUZZ_CHECK(chdir(root.c_str()) == 0);
  lay(scene);
  const Snapshot before = takeSnapshot();

  std::vector<std::string> args;
  if (scene.dryRun) args.push_back("-n");
  if (scene.lists) args.push_back("-l");
  if (scene.countUp) args.push_back("-b");
  if (scene.hex) args.push_back("-x");
  if (scene.quiet) args.push_back("-q");
  if (scene.numberedFolders) args.push_back("-p");
  if (scene.shape == 1) args.insert(args.end(), {"-o", "GAME1.CFG"});
  for (std::size_t i = 1; i < scene.templates.size(); ++i) args.insert(args.end(), {"-t", scene.templates[i]});
  args.insert(args.end(), {configName(scene), scene.templates[0], std::to_string(scene.count)});
  std::ostringstream out, err;
  const int status = runCfgfan(args, out, err);
  const Snapshot after = takeSnapshot();
  const std::string console = out.str(), warnings = err.str();

  // The status a plain reading of the rules gives, and the node text.
  const std::vector<std::string> lines = linesOf(scene.config);
  const long own = ownNumber(scene);
  const long texts = std::max(scene.count, own);
  int expected = 0;
  std::vector<std::vector<std::string>> lists(scene.templates.size());
  for (std::size_t i = 0; i < scene.templates.size(); ++i) {
    const std::string& t = scene.templates[i];
    if (t.empty()) expected = 1;
    if (!scene.lists || t.find(',') == std::string::npos) continue;
    for (std::size_t from = 0;;) {
      const std::size_t comma = t.find(',', from);
      lists[i].push_back(t.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  for (const std::vector<std::string>& list : lists) {
    if (expected != 0 || list.empty()) continue;
    // Too few or too many texts, an empty one, or one with a line break.
    if (static_cast<long>(list.size()) != texts ||
        std::find(list.begin(), list.end(), std::string()) != list.end() ||
        std::any_of(list.begin(), list.end(),
                    [](const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }))
      expected = 1;
  }
  // -l where no template is a list: a list a batch file cut at its comma.
  if (expected == 0 && scene.lists &&
      std::all_of(lists.begin(), lists.end(), [](const std::vector<std::string>& list) { return list.empty(); }))
    expected = 1;
  // A NUL byte: a binary file, which only -k (never given here) copies.
  if (expected == 0 && scene.config.find('\0') != std::string::npos) expected = 3;
  std::vector<Mark> marks;
  for (std::size_t i = 0; i < scene.templates.size() && expected == 0; ++i) {
    Mark mark;
    const bool text = !lists[i].empty();
    const std::string& sought = text ? lists[i][static_cast<std::size_t>(own - 1)] : scene.templates[i];
    if (findMark(lines, sought, mark, scene.hex && i == 0 && !text, text, scene.countUp ? -1 : own) != 0)
      expected = 5;
    mark.list = text ? static_cast<int>(i) : -1;
    mark.radix = scene.hex && i == 0 && !text ? 16 : 10;
    marks.push_back(mark);
  }
  for (std::size_t i = 0; i < marks.size() && expected == 0; ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (marks[i].line == marks[j].line && marks[i].start < marks[j].start + marks[j].length &&
          marks[j].start < marks[i].start + marks[i].length)
        expected = 5;
  std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
    return a.line != b.line ? a.line < b.line : a.start < b.start;
  });
  // What node `node` gets at a mark; -b counts from the mark's own number
  // (too long a number is not checked: `known` false).
  bool known = true;
  const auto value = [&](const Mark& m, long node, long long& number) {
    if (m.list >= 0) return true;
    number = node;
    if (!scene.countUp) return true;
    const std::string digits = lines[m.line].substr(m.start, m.length);
    if (digits.size() > 12) {
      known = false;
      return true;
    }
    number = std::stoll(digits, nullptr, m.radix) + node - own;
    return number >= 0;
  };
  const long firstNode = scene.shape == 1 || own != 1 ? 1 : 2;
  for (const Mark& m : marks) {
    long long number = 0;
    if (expected == 0 && !value(m, firstNode, number)) expected = 5;
  }
  const auto nodeText = [&](long node) {
    std::string text;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      std::string line = lines[l];
      for (auto m = marks.rbegin(); m != marks.rend(); ++m) {
        if (m->line != l) continue;
        long long number = 0;
        value(*m, node, number);
        std::string shown;
        if (m->list >= 0) {
          shown = lists[static_cast<std::size_t>(m->list)][static_cast<std::size_t>(node - 1)];
        } else if (m->radix == 16) {
          const std::string digits = line.substr(m->start, m->length);
          const bool upper = std::any_of(digits.begin(), digits.end(), [](char c) { return c >= 'A' && c <= 'F'; });
          std::ostringstream hex;
          hex << (upper ? std::uppercase : std::nouppercase) << std::hex << number;
          shown = hex.str();
        } else {
          shown = std::to_string(number);
        }
        line.replace(m->start, m->length, shown);
      }
      text += (l ? "\r\n" : "") + line;
    }
    return text;
  };

  // A run with none of the traps the notes are for gets no note: no Unix
  // line breaks, each template once in the file (in any letter case, with
  // no blank whose run could vary), its number the file's own without
  // leading zeros, and no -l, -b or -x.
  bool trapFree = expected == 0 && !scene.lists && !scene.countUp && !scene.hex &&
                  !(scene.config.find('\n') != std::string::npos && scene.config.find('\r') == std::string::npos);
  std::string folded;
  for (const char c : scene.config)
    if (c != '\r' && c != '\x1a') folded.push_back(lower(c));
  for (std::size_t i = 0; i < scene.templates.size() && trapFree; ++i) {
    std::string t;
    for (const char c : scene.templates[i]) t.push_back(lower(c));
    std::size_t count = 0;
    for (std::size_t at = folded.find(t); at != std::string::npos; at = folded.find(t, at + 1)) ++count;
    trapFree = count == 1 && t.find_first_of(" \t") == std::string::npos;
  }
  for (std::size_t i = 0; i < marks.size() && trapFree; ++i)
    trapFree = lines[marks[i].line].substr(marks[i].start, marks[i].length) == std::to_string(own);
  if (trapFree) FUZZ_CHECK(console.find("Note: ") == std::string::npos);

  // Which nodes a real run must refuse, and so the status.
  std::vector<std::string> refused, written;
  if (expected == 0) {
    for (long node = 1; node <= scene.count; ++node) {
      if (node == sourceNumber(scene)) continue;
      const Place place = scene.places[static_cast<std::size_t>(node - 1)];
      // The -o name's own node whose file is the configuration file itself
      // is passed over, as its own name would be.
      if (scene.shape == 1 && node == ownNumber(scene) && (place == kLinkToSource || place == kHardLinkToSource))
        continue;
      const bool missingFolder = scene.shape == 2 && place == kNothing;
      if (place == kReadOnly || place == kFolder || place == kLinkToSource ||
          place == kHardLinkToSource || place == kFifo || missingFolder)
        refused.push_back(nodeName(scene, node));
      else
        written.push_back(nodeName(scene, node));
    }
    if (!refused.empty()) expected = 4;
  }
  FUZZ_CHECK(status == expected);

  // The console agrees with the status.
  const bool reached = status == 0 || status == 4;
  const bool done = console.size() >= 7 && console.compare(console.size() - 7, 7, "\nDone.\n") == 0;
  const std::string dryEnd = "\nDry run: nothing was written.\n";
  const bool dryDone = console.size() >= dryEnd.size() &&
                       console.compare(console.size() - dryEnd.size(), dryEnd.size(), dryEnd) == 0;
  FUZZ_CHECK(done == (reached && !scene.dryRun && !scene.quiet));
  FUZZ_CHECK(dryDone == (reached && scene.dryRun && !scene.quiet));
  // Quiet, standard output holds only what was written, or would be.
  if (scene.quiet) {
    std::istringstream shown(console);
    for (std::string line; std::getline(shown, line);)
      FUZZ_CHECK(line.rfind(scene.dryRun ? "Would write " : "Wrote ", 0) == 0);
  }
  std::size_t warningLines = 0;
  for (std::size_t at = warnings.find("Warning: "); at != std::string::npos;
       at = warnings.find("Warning: ", at + 1))
    ++warningLines;
  FUZZ_CHECK((status == 4) == (warningLines > 0));
  if (reached) {
    // One warning a node not written, and the count of them at the end.
    FUZZ_CHECK(warningLines == refused.size() + (refused.empty() ? 0 : 1));
    const std::string count = "Warning: " + std::to_string(refused.size()) + " of " +
                              std::to_string(refused.size() + written.size()) +
                              (scene.dryRun ? " node files would not be written.\n" : " node files were not written.\n");
    FUZZ_CHECK(refused.empty() == (warnings.find(count) == std::string::npos));
  }

  // Every node file reported written holds the right text; everything else,
  // the source above all, is as it was, and nothing else is there.
  Snapshot rest = after;
  if (reached && !scene.dryRun) {
    for (const std::string& name : written) {
      FUZZ_CHECK(console.find("Wrote " + name + "\n") != std::string::npos);
      struct stat st {};
      FUZZ_CHECK(lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode));
      const std::string bytes = readBytes(name);
      FUZZ_CHECK(!known || bytes == nodeText(std::stol(name.substr(name.find_first_of("0123456789")))));
      rest.erase(name);
    }
  }
  Snapshot old = before;
  for (const std::string& name : written)
    if (reached && !scene.dryRun) old.erase(name);
  FUZZ_CHECK(rest == old);
  FUZZ_CHECK(readBytes(configName(scene)) == scene.config);
  // Nothing outside the board is written or made through a link.
  Snapshot outside;
  take("../outside", "", outside);
  FUZZ_CHECK(outside.size() == 1 && readBytes("../outside/target") == "not the board's");

  // After a real run, a check finds every node file it wrote in step, and
  // an update writes nothing: every node file it wrote is the same, the
  // others are refused again, and nothing changes.
  if (reached && !scene.dryRun) {
    // Not quiet, so that every node in step is named.
    std::vector<std::string> options;
    for (const std::string& arg : args)
      if (arg != "-q") options.push_back(arg);
    options.insert(options.begin(), "-c");
    std::ostringstream checked, checkWarnings;
    const int checkStatus = runCfgfan(options, checked, checkWarnings);
    for (const std::string& name : written) FUZZ_CHECK(checked.str().find("Same " + name + "\n") != std::string::npos);
    FUZZ_CHECK((checkStatus == 0) == refused.empty());
    options[0] = "-u";
    const Snapshot afterRun = takeSnapshot();
    std::ostringstream updated, updateWarnings;
    FUZZ_CHECK(runCfgfan(options, updated, updateWarnings) == status);
    FUZZ_CHECK(updated.str().find("Wrote ") == std::string::npos);
    FUZZ_CHECK(takeSnapshot() == afterRun);
  }

  FUZZ_CHECK(chdir(home) == 0);
  removeAll(root);
  return 0;
}
