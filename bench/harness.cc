// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Runs the benchmark in one folder: cfgfan against the floors (floor.cc) and
// the shell loop a sysop would write instead, on door configurations fanned
// out to many nodes, over files that exist, in step and not, and on large
// files, and prints one table and the ratios each workload is judged by.
//
//   cfgfan_bench <cfgfan> <floor> <rounds> <folder>
//
// The targets are those of a disk; in memory (tmpfs), where a sync costs
// nothing, a durable run is held to the durable floor instead.
//
// With CFGFAN_BENCH_VERBOSE set, every round's times go to standard error;
// CFGFAN_BENCH_ONLY=<text> runs only the workloads whose title holds it.
//
// Every run starts in a fresh folder under <folder> holding only what its
// scene needs, with standard output to /dev/null; each round lays out every
// program's folder first and syncs, outside the timed part, then runs every
// program of a workload in turn, after one warm-up of each, the first one
// another in each round, so that what one run leaves the kernel to do (pages
// to free, a journal to commit) falls on each alike. A ratio is the median of
// the rounds' own ratios (per node, where the two ran on different counts),
// so that a machine whose speed drifts slows both alike, shown with the
// lowest and highest of them.
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <linux/magic.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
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

// A door configuration of key=value lines, about `kib` KiB, whose drop-file
// path names the node, with a "Node 1" line and a COM port for the runs
// with three templates.
std::string doorConfig(std::size_t kib = 3) {
  std::string text = "; Legend of the Marsh, door configuration for a multi-node board\r\n";
  for (int i = 1; text.size() + 64 < kib * 1024 - 200 || i < 60; ++i) {
    if (i == 30) {
      text += "DropFile=C:\\BBS\\NODE1\\DORINFO1.DEF\r\n";
      continue;
    }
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

// `lines` lines of `width` bytes (CR LF included) in all, the drop-file
// path in the middle, "Node 1" near the start and a COM port near the end.
std::string largeConfig(std::size_t total, std::size_t width) {
  const std::size_t lines = total / width;
  std::string text;
  text.reserve(total + 256);
  for (std::size_t i = 0; i < lines; ++i) {
    const std::string marked = i == lines / 2         ? "DropFile=C:\\BBS\\NODE1\\DORINFO1.DEF"
                               : i == 1000 % lines     ? "Node 1 "
                               : i == lines - 1000 % lines ? "ComPort=COM1 "
                                                       : "";
    text += marked;
    for (std::size_t j = marked.size(); j + 2 < width; ++j) text.push_back(static_cast<char>('a' + (i * 7 + j) % 26));
    text += "\r\n";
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

// What stands in a run's folder before it starts.
enum class Scene {
  kFresh,     // only the configuration
  kExisting,  // every node's file too, as a run writes it (in step)
  kDrifted,   // the same, one node file in a hundred changed
  kDirty,     // only the configuration, and 256 MiB of another file not yet on the disk
  kCrowded,   // kExisting among kCrowdedFiles of another program's, laid once: only checks run there
};

constexpr long kCrowdedFiles = 32767;

struct Program {
  std::string title;
  std::vector<std::string> argv;
  Scene scene;
  long nodes = 0;  // of the workload's, where fewer (the shell loop)
  std::vector<double> times;
  long peakKiB = 0;
};

// A ratio a workload is judged by: the median of the rounds' a/b (per
// node), and the most it may be (0: a comparison, no target).
struct Ratio {
  std::size_t a, b;
  double most;
};

struct Workload {
  std::string title, name, tmpl;
  long nodes;
  std::function<std::string()> make;  // makes the configuration's text
  int roundsFactor;  // short runs get more rounds
  std::vector<Program> programs;
  std::vector<Ratio> ratios;
  fs::path file;  // the configuration, held on disk: a run's memory never counts the harness's
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A fresh folder `run<slot>` laid out as `scene` asks, in place of the one
// there before; the caller syncs.
fs::path lay(const fs::path& scratch, const Workload& w, Scene scene, const std::string& floor, std::size_t slot) {
  const fs::path dir = scratch / (scene == Scene::kCrowded ? "crowded" : "run" + std::to_string(slot));
  if (scene == Scene::kCrowded && fs::exists(dir)) return dir;
  fs::remove_all(dir);
  fs::create_directory(dir);
  fs::create_hard_link(w.file, dir / w.name);
  if (scene == Scene::kCrowded) {
    // LOG1.TXT to LOG32767.TXT: what the run never reads.
    fs::create_hard_link(w.file, dir / "LOG1.TXT");
    timeRun(dir, {floor, "LOG1.TXT", w.tmpl, std::to_string(kCrowdedFiles), "replace"});
  }
  const std::string nodes = std::to_string(w.nodes);
  if (scene == Scene::kExisting || scene == Scene::kDrifted || scene == Scene::kCrowded)
    timeRun(dir, {floor, w.name, w.tmpl, nodes, "replace"});
  if (scene == Scene::kDrifted) {
    const std::string stem = w.name.substr(0, w.name.find('1'));
    for (long node = 2; node <= w.nodes; node += 100) {
      std::ofstream(dir / (stem + std::to_string(node) + ".CFG"), std::ios::app) << "; changed by hand\r\n";
    }
  }
  return dir;
}

// Right before a run of the kDirty scene: 256 MiB of another file that is
// not yet on the disk.
void dirty(const fs::path& scratch) {
  // In pieces: the harness's own memory is what each run starts from.
  std::ofstream other(scratch / "other.dat", std::ios::binary);
  const std::string piece(1u << 20, 'x');
  for (int i = 0; i < 256; ++i) other.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  if (!other.flush()) std::exit(1);
}

// Whether a program is a shell loop a sysop would write, whose files are not
// cfgfan's.
bool isLoop(const Program& p) { return p.title.size() > 5 && p.title.compare(p.title.size() - 5, 5, " loop") == 0; }

void runWorkload(Workload& w, const fs::path& scratch, const std::string& floor, int rounds, bool verbose) {
  // Warm-up, and a check that every program that writes the node files
  // writes the same last file.
  const std::string last = w.name.substr(0, w.name.find('1')) + std::to_string(w.nodes) + ".CFG";
  std::string ours;
  for (const Program& p : w.programs) {
    const fs::path dir = lay(scratch, w, p.scene, floor, 0);
    sync();
    if (p.scene == Scene::kDirty) dirty(scratch);
    timeRun(dir, p.argv);
    if (p.title.find("templates") != std::string::npos || isLoop(p) || !fs::exists(dir / last))
      continue;
    if (ours.empty()) ours = readText(dir / last);
    if (readText(dir / last) != ours) {
      std::fprintf(stderr, "%s: the %s wrote a different %s\n", w.title.c_str(), p.title.c_str(), last.c_str());
      std::exit(1);
    }
  }
  std::vector<std::vector<double>> ratios(w.ratios.size());
  const std::size_t count = w.programs.size();
  const auto perNode = [&w](const Program& p) {
    return p.times.back() / static_cast<double>((p.nodes > 0 ? p.nodes : w.nodes) - 1);
  };
  for (int i = 0; i < rounds * w.roundsFactor; ++i) {
    std::vector<fs::path> dirs;
    for (std::size_t k = 0; k < count; ++k) dirs.push_back(lay(scratch, w, w.programs[k].scene, floor, k));
    sync();
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t at = (k + static_cast<std::size_t>(i)) % count;
      Program& p = w.programs[at];
      if (p.scene == Scene::kDirty) dirty(scratch);
      const Sample s = timeRun(dirs[at], p.argv);
      if (p.scene == Scene::kDirty) fs::remove(scratch / "other.dat");
      p.times.push_back(s.seconds);
      p.peakKiB = std::max(p.peakKiB, s.peakKiB);
    }
    for (std::size_t k = 0; k < count; ++k)
      if (w.programs[k].scene != Scene::kCrowded) fs::remove_all(dirs[k]);
    for (std::size_t r = 0; r < w.ratios.size(); ++r)
      ratios[r].push_back(perNode(w.programs[w.ratios[r].a]) / perNode(w.programs[w.ratios[r].b]));
    if (verbose) {
      std::fprintf(stderr, "%s, round %d:", w.title.c_str(), i + 1);
      for (const Program& p : w.programs) std::fprintf(stderr, " %s %.4f s;", p.title.c_str(), p.times.back());
      std::fprintf(stderr, "\n");
    }
  }
  fs::remove(scratch / "other.dat");
  fs::remove_all(scratch / "crowded");
  for (const Program& p : w.programs) {
    const long nodes = p.nodes > 0 ? p.nodes : w.nodes;
    const double wall = median(p.times);
    std::printf("| %s | %ld | %s | %.4f s | %.1f us | %.1f MiB |\n", w.title.c_str(), nodes, p.title.c_str(), wall,
                wall / static_cast<double>(nodes - 1) * 1e6, static_cast<double>(p.peakKiB) / 1024.0);
  }
  for (std::size_t r = 0; r < w.ratios.size(); ++r) {
    const Ratio& ratio = w.ratios[r];
    const double got = median(ratios[r]);
    const auto [low, high] = std::minmax_element(ratios[r].begin(), ratios[r].end());
    std::printf("|  | ratio | %s / %s | %.2f (%.2f-%.2f) |", w.programs[ratio.a].title.c_str(),
                w.programs[ratio.b].title.c_str(), got, *low, *high);
    // A comparison with what a sysop would do instead has no target.
    if (ratio.most > 0)
      std::printf(" at most %.2f | %s |\n", ratio.most, got <= ratio.most ? "met" : "NOT MET");
    else
      std::printf("  |  |\n");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: cfgfan_bench <cfgfan> <floor> <rounds> <folder>\n");
    return 2;
  }
  const std::string cfgfan = fs::absolute(argv[1]).string();
  const std::string floor = fs::absolute(argv[2]).string();
  const int rounds = std::max(1, std::atoi(argv[3]));
  const bool verbose = std::getenv("CFGFAN_BENCH_VERBOSE") != nullptr;

  const std::string where = (fs::absolute(argv[4]) / "cfgfan-bench-XXXXXX").string();
  std::vector<char> name(where.begin(), where.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    std::perror(argv[4]);
    return 1;
  }
  const fs::path scratch = name.data();
  // In memory a sync costs nothing: a durable run is held to the durable
  // floor, not to a fraction of it, nor to the batch-wise program.
  struct statfs held {};
  const bool memory = statfs(scratch.c_str(), &held) == 0 && held.f_type == TMPFS_MAGIC;
  const auto durable = [memory](double most) { return memory ? 1.2 : most; };

  const std::string t = "C:\\BBS\\NODE";
  const auto program = [&](const std::string& title, std::vector<std::string> options, Scene scene,
                           const std::string& file, long nodes) {
    std::vector<std::string> args = {cfgfan};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {file, t, std::to_string(nodes)});
    return Program{title, args, scene, 0, {}, 0};
  };
  const auto floorOf = [&](const std::string& title, const std::string& mode, Scene scene, const std::string& file,
                           long nodes) {
    std::vector<std::string> args = {floor, file, t, std::to_string(nodes)};
    if (!mode.empty()) args.push_back(mode);
    return Program{title, args, scene, 0, {}, 0};
  };
  // The default run, --no-sync, and the durable and replacing floors, each
  // on the scene given; after them the in-flight floor (64 syncs at once).
  const auto writers = [&](Scene scene, const std::string& file, long nodes) {
    return std::vector<Program>{program("cfgfan", {}, scene, file, nodes),
                                program("cfgfan --no-sync", {"--no-sync"}, scene, file, nodes),
                                floorOf("durable floor", "durable", scene, file, nodes),
                                floorOf("replacing floor", "replace", scene, file, nodes),
                                floorOf("in-flight floor", "inflight", scene, file, nodes)};
  };
  // cfgfan against the in-flight floor, the fifth of the writers: on many
  // nodes at most its time, on the rest a tenth more; none in memory.
  const Ratio inFlight{0, 4, memory ? 0 : 1.1};
  const Ratio batchWise{0, 4, memory ? 0 : 1.0};
  std::vector<Workload> workloads;
  {
    Workload w{"new nodes: 3 KiB", "DOOR1.CFG", t, 32767, [] { return doorConfig(); }, 1, writers(Scene::kFresh, "DOOR1.CFG", 32767), {}, {}};
    w.programs.push_back(program("cfgfan, 3 templates", {"-t", "Node ", "-t", "COM"}, Scene::kFresh, "DOOR1.CFG", 32767));
    w.programs.push_back(floorOf("floor", "", Scene::kFresh, "DOOR1.CFG", 32767));
    Program loop{"sed loop",
                 {"/bin/sh", "-c",
                  "for n in $(seq 2 500); do sed 's/C:\\\\BBS\\\\NODE1\\\\/C:\\\\BBS\\\\NODE'$n'\\\\/' DOOR1.CFG > "
                  "DOOR$n.CFG && echo Wrote DOOR$n.CFG; done"},
                 Scene::kFresh, 500, {}, 0};
    w.programs.push_back(loop);
    // A copy made durable one node at a time, the node's number left to edit.
    Program copies{"cp + sync loop",
                   {"/bin/sh", "-c",
                    "for n in $(seq 2 500); do cp DOOR1.CFG DOOR$n.CFG && sync DOOR$n.CFG && echo Wrote DOOR$n.CFG; done"},
                   Scene::kFresh, 500, {}, 0};
    w.programs.push_back(copies);
    w.ratios = {{0, 2, durable(0.5)}, {0, 1, memory ? 0 : 2.0}, {1, 3, 1.05}, batchWise, {7, 0, 0}, {8, 0, 0}};
    workloads.push_back(w);
  }
  {
    Workload w{"over existing files: 3 KiB", "DOOR1.CFG", t, 4000, [] { return doorConfig(); }, 1,
               writers(Scene::kExisting, "DOOR1.CFG", 4000), {{0, 2, durable(0.7)}, {1, 3, 1.05}, batchWise}, {}};
    workloads.push_back(w);
  }
  {
    Workload w{"8 nodes over existing files: 4 KiB", "DOOR1.CFG", t, 8, [] { return doorConfig(4); }, 20,
               writers(Scene::kExisting, "DOOR1.CFG", 8), {{0, 2, durable(1.1)}, {1, 3, 1.2}, inFlight}, {}};
    workloads.push_back(w);
  }
  {
    Workload w{"100 nodes of 1 MiB", "BIG1.CFG", t, 100, [] { return largeConfig(1u << 20, 67); }, 1,
               writers(Scene::kFresh, "BIG1.CFG", 100), {{0, 2, durable(1.05)}, {1, 3, 1.05}, inFlight}, {}};
    workloads.push_back(w);
  }
  {
    Workload w{"8 nodes, 256 MiB of another file unsynced", "DOOR1.CFG", t, 8, [] { return doorConfig(4); }, 4,
               {program("cfgfan", {}, Scene::kDirty, "DOOR1.CFG", 8),
                program("cfgfan, nothing else unsynced", {}, Scene::kFresh, "DOOR1.CFG", 8),
                floorOf("durable floor", "durable", Scene::kDirty, "DOOR1.CFG", 8)},
               {{0, 1, 1.3}}, {}};
    workloads.push_back(w);
  }
  {
    Workload w{"check: 3 KiB, every node in step", "DOOR1.CFG", t, 32767, [] { return doorConfig(); }, 1,
               {program("cfgfan -c", {"-c"}, Scene::kExisting, "DOOR1.CFG", 32767),
                floorOf("check floor", "check", Scene::kExisting, "DOOR1.CFG", 32767),
                program("cfgfan -u", {"-u"}, Scene::kExisting, "DOOR1.CFG", 32767),
                program("cfgfan", {}, Scene::kExisting, "DOOR1.CFG", 32767)},
               {{0, 1, 1.1}, {2, 3, 0.2}, {4, 0, 0}}, {}};
    w.programs.push_back(Program{
        "cmp loop",
        {"/bin/sh", "-c",
         "for n in $(seq 2 500); do sed 's/C:\\\\BBS\\\\NODE1\\\\/C:\\\\BBS\\\\NODE'$n'\\\\/' DOOR1.CFG | "
         "cmp -s - DOOR$n.CFG && echo Same DOOR$n.CFG || echo Differs DOOR$n.CFG; done"},
        Scene::kExisting, 500, {}, 0});
    workloads.push_back(w);
  }
  {
    // A check of one node where its folder holds 32768 other files too,
    // against the same check where it holds only the two: what the run
    // pays for what it never reads.
    Workload w{"check one node in a folder of 32768", "DOOR1.CFG", t, 2, [] { return doorConfig(); }, 20,
               {program("cfgfan -c, 32768 other files", {"-c"}, Scene::kCrowded, "DOOR1.CFG", 2),
                program("cfgfan -c, alone", {"-c"}, Scene::kExisting, "DOOR1.CFG", 2)},
               {{0, 1, 1.2}}, {}};
    workloads.push_back(w);
  }
  {
    Workload w{"update: 3 KiB, 40 of 4000 changed", "DOOR1.CFG", t, 4000, [] { return doorConfig(); }, 2,
               {program("cfgfan -u", {"-u"}, Scene::kDrifted, "DOOR1.CFG", 4000),
                program("cfgfan", {}, Scene::kDrifted, "DOOR1.CFG", 4000)},
               {{0, 1, 0.2}}, {}};
    workloads.push_back(w);
  }
  {
    Workload w{"large file: 64 MiB, 1M lines", "BIG1.CFG", t, 4, [] { return largeConfig(64u << 20, 67); }, 1,
               writers(Scene::kFresh, "BIG1.CFG", 4), {{0, 2, durable(1.05)}, {1, 3, 1.05}, inFlight}, {}};
    workloads.push_back(w);
  }
  {
    Workload w{"short lines: 64 MiB, 8M lines", "SHORT1.CFG", t, 4, [] { return largeConfig(64u << 20, 8); }, 1,
               writers(Scene::kFresh, "SHORT1.CFG", 4), {{0, 2, durable(1.05)}, {1, 3, 1.05}, inFlight}, {}};
    workloads.push_back(w);
  }

  char date[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
  utsname host{};
  uname(&host);
  std::printf("cfgfan benchmark, %s, %s %s, %u cores, in %s, medians of %d rounds (short runs more)\n\n", date,
              host.sysname, host.release, std::thread::hardware_concurrency(), argv[4], rounds);
  std::printf("| workload | nodes | program | median wall | per node | peak memory |\n");
  std::printf("| --- | ---: | --- | ---: | ---: | ---: |\n");
  // The inputs are made and written by a child, so that the harness's own
  // memory, which each run's peak starts from (fork and exec keep it), stays
  // small.
  for (std::size_t i = 0; i < workloads.size(); ++i) workloads[i].file = scratch / ("config" + std::to_string(i));
  const pid_t maker = fork();
  if (maker == 0) {
    for (const Workload& w : workloads) writeText(w.file, w.make());
    _exit(0);
  }
  int made = 0;
  if (maker < 0 || waitpid(maker, &made, 0) != maker || !WIFEXITED(made) || WEXITSTATUS(made) != 0) return 1;
  // CFGFAN_BENCH_ONLY=check runs only the workloads whose title holds it.
  const char* only = std::getenv("CFGFAN_BENCH_ONLY");
  for (Workload& w : workloads)
    if (!only || w.title.find(only) != std::string::npos) runWorkload(w, scratch, floor, rounds, verbose);
  fs::remove_all(scratch);
  return 0;
}
