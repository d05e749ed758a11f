// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Runs the benchmark: cfgfan against the floor and against the shell loop a
// sysop would write instead, on a door configuration fanned out to many
// nodes and on one large configuration, and prints one table. The floor is
// run twice: writing each node file in place, and replacing it as cfgfan
// does (see floor.cc).
//
//   cfgfan_bench <cfgfan> <floor> [rounds]
//
// With CFGFAN_BENCH_VERBOSE set, every round's times go to standard error.
//
// Every run starts in a fresh empty folder holding only the configuration,
// with standard output to /dev/null; folders are made and removed outside the
// timed part. Each round runs cfgfan and the floor back to back, and their
// ratio is taken per round, so that a machine whose speed drifts slows both
// alike. Runs alternate (cfgfan, floor, loop, cfgfan, ...) after one
// warm-up of each, so that a noisy machine slows all of them alike.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Sample {
  double seconds;
  long peakKiB;
};

void writeText(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A door configuration of 60 key=value lines, about 3 KiB, whose drop-file
// path names the node, and a "Node 1" line and a COM port for the runs with
// three templates.
std::string doorConfig() {
  std::string text = "; Legend of the Marsh, door configuration for a multi-node board\r\n";
  for (int i = 1; i < 60; ++i) {
    if (i == 30) {
      text += "DropFile=C:\\BBS\\NODE1\\DORINFO1.DEF\r\n";
      continue;
    }
    // The lines that the two other templates of the three-template runs mark.
    if (i == 2 || i == 40) {
      text += i == 2 ? "Node 1\r\n" : "ComPort=COM1\r\n";
      continue;
    }
    char line[96];
    std::snprintf(line, sizeof line, "Setting%02d=value %02d of the door, kept as it is\r\n", i, i);
    text += line;
  }
  return text;
}

// One million lines, 64 MiB, with the drop-file path in the middle, and a
// "Node 1" line near the start and a COM port near the end for the runs with
// three templates.
std::string largeConfig() {
  const std::size_t lines = 1000000, total = 64u << 20;
  const std::string tmplLine = "DropFile=C:\\BBS\\NODE1\\DORINFO1.DEF";
  const std::string nodeLine = "Node 1 ", comLine = "ComPort=COM1 ";
  std::string text;
  text.reserve(total);
  const std::size_t extra = total - lines * 67;  // lines one byte longer
  for (std::size_t i = 0; i < lines; ++i) {
    std::size_t length = 65 + (i < extra ? 1 : 0);
    const std::string& marked = i == lines / 2 ? tmplLine
                                : i == 1000        ? nodeLine
                                : i == lines - 1000 ? comLine
                                                    : std::string();
    text += marked;
    length -= marked.size();
    for (std::size_t j = 0; j < length; ++j)
      text.push_back(static_cast<char>('a' + (i * 7 + j) % 26));
    text += "\r\n";
  }
  return text;
}

// 64 MiB of 8-byte lines (CR LF included), the drop-file path in the
// middle: where a cost for every line shows.
std::string shortLineConfig() {
  const std::size_t total = 64u << 20;
  std::string text;
  text.reserve(total + 64);
  for (std::size_t i = 0; text.size() < total; ++i) {
    // The template lines of the runs with one and with three templates.
    if (i == total / 16) text += "DropFile=C:\\BBS\\NODE1\\DORINFO1.DEF\r\n";
    if (i == 1000) text += "Node 1\r\n";
    if (i == total / 8 - 1000) text += "ComPort=COM1\r\n";
    text += "ab";
    text.push_back(static_cast<char>('a' + i % 26));
    text += "def\r\n";
  }
  return text;
}

// Runs `argv` in `dir` and returns its wall time and peak memory.
Sample timeRun(const fs::path& dir, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  std::vector<std::string> copies(argv);
  for (std::string& a : copies) args.push_back(a.data());
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || chdir(dir.c_str()) != 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0)
      _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto stop = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed with status %d\n", argv[0].c_str(), status);
    std::exit(1);
  }
  return {std::chrono::duration<double>(stop - start).count(), usage.ru_maxrss};
}

struct Input {
  std::string title, name, tmpl;
  long nodes;
  fs::path file;
  bool rerun = false;  // the node files are there already, from a run before
};

// A fresh folder holding only the input, as the program's working folder.
// The files of the run before are removed and the disk is synced first, so
// that no run pays for the writing-back of another's.
fs::path freshFolder(const fs::path& scratch, const Input& input, const std::string& floor) {
  const fs::path dir = scratch / "run";
  fs::remove_all(dir);
  fs::create_directory(dir);
  fs::create_hard_link(input.file, dir / input.name);
  if (input.rerun) timeRun(dir, {floor, input.name, input.tmpl, std::to_string(input.nodes)});
  sync();
  return dir;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The write system calls per node file of one cfgfan run, console line
// included, from strace: the calls of a run with many nodes less those of a
// run with one.
double writesPerNode(const fs::path& scratch, const std::string& cfgfan, const Input& input,
                     const std::string& floorProgram) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) return -1;
  const auto count = [&](long nodes) {
    const fs::path dir = freshFolder(scratch, input, floorProgram);
    const std::string trace = (scratch / "trace").string();
    const std::string command = "cd " + dir.string() + " && strace -f -qq -e trace=write,writev,pwrite64,pwritev -o " +
                                trace + " " + cfgfan + " " + input.name + " '" + input.tmpl + "' " +
                                std::to_string(nodes) + " >/dev/null";
    if (std::system(command.c_str()) != 0) return -1L;
    std::istringstream lines(readText(trace));
    long calls = 0;
    for (std::string line; std::getline(lines, line);) ++calls;
    return calls;
  };
  const long many = count(101), one = count(2);
  if (many < 0 || one < 0) return -1;
  return static_cast<double>(many - one) / 99.0;
}


}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: cfgfan_bench <cfgfan> <floor> [rounds]\n");
    return 2;
  }
  const std::string cfgfan = fs::absolute(argv[1]).string();
  const std::string floorProgram = fs::absolute(argv[2]).string();
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 11;
  const bool verbose = std::getenv("CFGFAN_BENCH_VERBOSE") != nullptr;

  char tmpl[] = "/tmp/cfgfan-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const fs::path scratch = tmpl;

  std::vector<Input> inputs = {
      {"many nodes: 3 KiB, 60 lines", "DOOR1.CFG", "C:\\BBS\\NODE", 32767, scratch / "DOOR1.CFG"},
      {"re-run: 3 KiB, 60 lines, node files there", "DOOR1.CFG", "C:\\BBS\\NODE", 4000,
       scratch / "DOOR1.CFG", true},
      {"large file: 64 MiB, 1M lines", "BIG1.CFG", "C:\\BBS\\NODE", 4, scratch / "BIG1.CFG"},
      {"short lines: 64 MiB, 8M lines", "SHORT1.CFG", "C:\\BBS\\NODE", 4, scratch / "SHORT1.CFG"},
  };
  writeText(inputs[0].file, doorConfig());
  writeText(inputs[2].file, largeConfig());
  writeText(inputs[3].file, shortLineConfig());

  char date[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
  std::printf("cfgfan benchmark, %s, %u cores, median of %d runs\n\n", date,
              std::thread::hardware_concurrency(), rounds);
  std::printf("| input | nodes | program | median wall | per node | peak memory |\n");
  std::printf("| --- | ---: | --- | ---: | ---: | ---: |\n");

  std::string summaries;
  for (const Input& input : inputs) {
    const long loopNodes = std::min(input.nodes, 500L);
    const std::string nodes = std::to_string(input.nodes);
    // The loop: sed on the line naming the node, CR LF kept as sed keeps it.
    const std::string stem = input.name.substr(0, input.name.find('1'));
    const std::string script =
        "for n in $(seq 2 " + std::to_string(loopNodes) + "); do sed 's/C:\\\\BBS\\\\NODE1\\\\/C:\\\\BBS\\\\NODE'$n'\\\\/' " +
        input.name + " > " + stem + "$n.CFG && echo Wrote " + stem + "$n.CFG; done";
    struct Program {
      const char* title;
      std::vector<std::string> argv;
      long nodes;
      std::vector<double> times;
      long peakKiB = 0;
    };
    // cfgfan syncs by default, as the durable floor does; with --no-sync it
    // is set against the replacing floor.
    enum { kCfgfan, kThree, kNoSync, kDurable, kReplacing, kFloor, kLoop };
    std::vector<Program> programs = {
        {"cfgfan", {cfgfan, input.name, input.tmpl, nodes}, input.nodes, {}},
        {"cfgfan, 3 templates",
         {cfgfan, "-t", "Node ", "-t", "COM", input.name, input.tmpl, nodes}, input.nodes, {}},
        {"cfgfan --no-sync", {cfgfan, "--no-sync", input.name, input.tmpl, nodes}, input.nodes, {}},
        {"durable floor", {floorProgram, input.name, input.tmpl, nodes, "durable"}, input.nodes, {}},
        {"replacing floor", {floorProgram, input.name, input.tmpl, nodes, "replace"}, input.nodes, {}},
        {"floor", {floorProgram, input.name, input.tmpl, nodes}, input.nodes, {}},
        {"sed loop", {"/bin/sh", "-c", script}, loopNodes, {}},
    };

    // Warm-up, and a check that cfgfan and the floors write the same files.
    // The order is the order of every round: the rounds' ratios pair each
    // run with the one beside it.
    const std::string last = stem + nodes + ".CFG";
    std::string ours;
    for (const Program& program : programs) {
      const fs::path dir = freshFolder(scratch, input, floorProgram);
      timeRun(dir, program.argv);
      // sed keeps the last line break; three templates change more.
      if (&program == &programs[kThree] || &program == &programs[kLoop]) continue;
      if (ours.empty()) ours = readText(dir / last);
      if (readText(dir / last) != ours) {
        std::fprintf(stderr, "cfgfan and the %s wrote different %s\n", program.title, last.c_str());
        return 1;
      }
    }

    std::vector<double> toDurable, threeToDurable, noSyncToReplacing, noSyncToFloor;
    for (int i = 0; i < rounds; ++i) {
      for (Program& program : programs) {
        const Sample s = timeRun(freshFolder(scratch, input, floorProgram), program.argv);
        program.times.push_back(s.seconds);
        program.peakKiB = std::max(program.peakKiB, s.peakKiB);
      }
      const auto ratio = [&programs](int a, int b) {
        return programs[a].times.back() / programs[b].times.back();
      };
      toDurable.push_back(ratio(kCfgfan, kDurable));
      threeToDurable.push_back(ratio(kThree, kDurable));
      noSyncToReplacing.push_back(ratio(kNoSync, kReplacing));
      noSyncToFloor.push_back(ratio(kNoSync, kFloor));
      if (verbose) {
        std::fprintf(stderr, "%s, round %d:", input.title.c_str(), i + 1);
        for (const Program& program : programs)
          std::fprintf(stderr, " %s %.3f s;", program.title, program.times.back());
        std::fprintf(stderr, "\n");
      }
    }
    for (const Program& program : programs) {
      const double wall = median(program.times);
      std::printf("| %s | %ld | %s | %.3f s | %.1f us | %.1f MiB |\n", input.title.c_str(),
                  program.nodes, program.title, wall,
                  wall / static_cast<double>(program.nodes - 1) * 1e6,
                  static_cast<double>(program.peakKiB) / 1024.0);
    }
    const double perCfgfan = median(programs[kNoSync].times) / static_cast<double>(input.nodes - 1);
    const double perLoop = median(programs.back().times) / static_cast<double>(loopNodes - 1);
    const double inputMiB = static_cast<double>(fs::file_size(input.file)) / (1024.0 * 1024.0);
    char summary[512];
    std::snprintf(summary, sizeof summary,
                  "- %s: cfgfan/durable floor %.2f, with three templates %.2f; cfgfan "
                  "--no-sync/replacing floor %.2f, /floor %.2f (medians of the rounds' ratios); "
                  "loop/cfgfan --no-sync per node %.0f; cfgfan's peak memory %.1f MiB for %.3f "
                  "MiB of input (the input plus 4 MiB: %.1f MiB)\n",
                  input.title.c_str(), median(toDurable), median(threeToDurable),
                  median(noSyncToReplacing), median(noSyncToFloor), perLoop / perCfgfan,
                  static_cast<double>(programs[0].peakKiB) / 1024.0, inputMiB, inputMiB + 4);
    summaries += summary;
  }
  std::printf("\n%s", summaries.c_str());

  const double writes = writesPerNode(scratch, cfgfan, inputs[0], floorProgram);
  if (writes < 0)
    std::printf("- write system calls per node file: not measured (no strace)\n");
  else
    std::printf("- write system calls per node file, its \"Wrote\" line included: %.2f\n", writes);
  fs::remove_all(scratch);
  return 0;
}
