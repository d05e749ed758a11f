// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The floor: the least work that writes the same node files as cfgfan. It
// reads the configuration with one read, makes it into one finished node
// image, and for each node patches the number into that image and writes it
// with one open, one write and one close, printing the same "Wrote" line with
// one write of its own. No real tool can do less; what it costs is what the
// file system costs. Keep it lean, and never slow it down.
//
// The replacing floor, with "replace" after the three arguments, writes each
// node as a tool must that never leaves a node file torn: a look at the old
// file, a new file beside it, one write, a close and a rename over the old.
//
// The durable floor, with "durable", replaces each node file so that a power
// cut finds it whole too: the new files are written in batches of 128 (or
// 64 MiB), each one's writeback started as it is written; then each is
// synced, closed and renamed, and the folder is synced once at the end.
//
// The in-flight floor, with "inflight", keeps the durable floor's promise
// a batch at a time with up to 64 syncs in flight at once: a batch's new
// files (1024, or 64 MiB) are made, then each is written and synced through
// io_uring, its write linked to its fdatasync, then, once all are done,
// renamed in node order, so that no file is made in the folder while its
// batch syncs; the folder is synced once at the end. A file system that
// lets many syncs wait together pays for one flush where the durable floor
// pays for many.
//
// The check floor, with "check", reads each node file instead and compares
// it with the node's image: one open, one read of the whole file (and a
// byte more, to see its end), one close, and a line "Same", "Differs" or
// "Missing" with one write.
//
//   cfgfan_floor <config> <template> <nodes> [replace | durable | inflight | check]
#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the text is DOS text already: every LF after a CR, no other CR and
// no Ctrl-Z. Such a text is its own node image but for its last line break.
bool isDosText(const char* text, std::size_t size) {
  if (std::memchr(text, '\x1a', size)) return false;
  std::size_t lfs = 0, crs = 0;
  for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '\n', size - static_cast<std::size_t>(p - text)))); ++p, ++lfs)
    if (p == text || p[-1] != '\r') return false;
  for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '\r', size - static_cast<std::size_t>(p - text)))); ++p)
    ++crs;
  return lfs == crs;
}

// An io_uring of our own, set up with the raw calls (no library).
struct Ring {
  int fd = -1;
  unsigned *sqTail = nullptr, *sqMask = nullptr, *sqArray = nullptr;
  unsigned *cqHead = nullptr, *cqTail = nullptr, *cqMask = nullptr;
  io_uring_sqe* sqes = nullptr;
  io_uring_cqe* cqes = nullptr;
  unsigned queued = 0;  // entries put in since the last enter
};

bool setUp(Ring& r, unsigned entries) {
  io_uring_params p{};
  r.fd = static_cast<int>(syscall(__NR_io_uring_setup, entries, &p));
  if (r.fd < 0) return false;
  const std::size_t sqSize = p.sq_off.array + p.sq_entries * sizeof(unsigned);
  const std::size_t cqSize = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
  const bool one = (p.features & IORING_FEAT_SINGLE_MMAP) != 0;
  void* sq = mmap(nullptr, one ? std::max(sqSize, cqSize) : sqSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                  r.fd, IORING_OFF_SQ_RING);
  void* cq = one ? sq : mmap(nullptr, cqSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, r.fd, IORING_OFF_CQ_RING);
  void* sqes = mmap(nullptr, p.sq_entries * sizeof(io_uring_sqe), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                    r.fd, IORING_OFF_SQES);
  if (sq == MAP_FAILED || cq == MAP_FAILED || sqes == MAP_FAILED) return false;
  char* s = static_cast<char*>(sq);
  char* c = static_cast<char*>(cq);
  r.sqTail = reinterpret_cast<unsigned*>(s + p.sq_off.tail);
  r.sqMask = reinterpret_cast<unsigned*>(s + p.sq_off.ring_mask);
  r.sqArray = reinterpret_cast<unsigned*>(s + p.sq_off.array);
  r.cqHead = reinterpret_cast<unsigned*>(c + p.cq_off.head);
  r.cqTail = reinterpret_cast<unsigned*>(c + p.cq_off.tail);
  r.cqMask = reinterpret_cast<unsigned*>(c + p.cq_off.ring_mask);
  r.cqes = reinterpret_cast<io_uring_cqe*>(c + p.cq_off.cqes);
  r.sqes = static_cast<io_uring_sqe*>(sqes);
  return true;
}

io_uring_sqe* nextEntry(Ring& r) {
  const unsigned tail = *r.sqTail;
  const unsigned at = tail & *r.sqMask;
  r.sqArray[at] = at;
  io_uring_sqe* e = &r.sqes[at];
  std::memset(e, 0, sizeof *e);
  __atomic_store_n(r.sqTail, tail + 1, __ATOMIC_RELEASE);
  ++r.queued;
  return e;
}

// Submits what was put in, waiting for `wait` completions at least.
bool enter(Ring& r, unsigned wait) {
  const long got = syscall(__NR_io_uring_enter, r.fd, r.queued, wait, wait > 0 ? IORING_ENTER_GETEVENTS : 0,
                           nullptr, 0);
  if (got < 0) return false;
  r.queued -= static_cast<unsigned>(got);
  return true;
}

// A node file on its way: its new file, written and synced in flight.
struct InFlight {
  int fd = -1;
  std::string temporary, out, bytes;
  int left = 2;  // the write and the sync still to complete
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 1;
  const bool durable = argc == 5 && std::strcmp(argv[4], "durable") == 0;
  const bool check = argc == 5 && std::strcmp(argv[4], "check") == 0;
  const bool replace = durable || (argc == 5 && std::strcmp(argv[4], "replace") == 0);
  const std::string_view tmpl = argv[2];
  const long nodes = std::strtol(argv[3], nullptr, 10);

  const int in = open(argv[1], O_RDONLY);
  if (in < 0) return 3;
  const auto fileSize = static_cast<std::size_t>(lseek(in, 0, SEEK_END));
  // Room for the image to grow by the longest node number.
  char* image = static_cast<char*>(std::malloc(fileSize + fileSize / 2 + 32));
  if (!image || pread(in, image, fileSize, 0) != static_cast<ssize_t>(fileSize)) return 3;
  close(in);

  std::size_t size = fileSize;
  if (!isDosText(image, size)) {
    // Convert in place from the back of the buffer: copy the text there first.
    char* raw = image + fileSize / 2 + 32;
    std::memmove(raw, image, fileSize);
    size = 0;
    for (std::size_t i = 0; i < fileSize; ++i) {
      if (raw[i] == '\n') {
        image[size++] = '\r';
        image[size++] = '\n';
      } else if (raw[i] != '\r' && raw[i] != '\x1a') {
        image[size++] = raw[i];
      }
    }
  }
  if (size >= 2 && image[size - 2] == '\r' && image[size - 1] == '\n') size -= 2;

  // The number after the last occurrence of the template, found with memmem
  // (a backward byte-by-byte search would cost more than all the rest).
  const char* last = nullptr;
  for (const char* p = image; (p = static_cast<const char*>(
                                   memmem(p, size - static_cast<std::size_t>(p - image),
                                          tmpl.data(), tmpl.size())));
       ++p)
    last = p;
  if (last == nullptr) return 5;
  const std::size_t pos = static_cast<std::size_t>(last - image) + tmpl.size();
  std::size_t end = pos;
  while (end < size && isDigit(image[end])) ++end;

  const std::string name = argv[1];
  std::size_t digit = name.size();
  while (digit > 0 && !isDigit(name[digit - 1])) --digit;
  std::size_t first = digit;
  while (first > 0 && isDigit(name[first - 1])) --first;
  const long source = std::strtol(name.c_str() + first, nullptr, 10);

  // A durable batch: the files written and not yet renamed.
  struct Pending {
    int fd;
    std::string temporary, out;
  };
  std::vector<Pending> batch;
  std::size_t batchBytes = 0;
  const auto finishBatch = [&batch, &batchBytes] {
    for (const Pending& p : batch)
      if (fdatasync(p.fd) != 0 || close(p.fd) != 0) return false;
    for (const Pending& p : batch) {
      if (rename(p.temporary.c_str(), p.out.c_str()) != 0) return false;
      const std::string line = "Wrote " + p.out + "\n";
      if (write(1, line.data(), line.size()) < 0) return false;
    }
    batch.clear();
    batchBytes = 0;
    return true;
  };

  // In flight: up to 64 nodes (or CFGFAN_FLOOR_IN_FLIGHT, 1 to 256, for a
  // control that changes nothing else), renamed in node order.
  const bool inflight = argc == 5 && std::strcmp(argv[4], "inflight") == 0;
  const char* told = std::getenv("CFGFAN_FLOOR_IN_FLIGHT");
  const std::size_t kInFlight = told ? std::clamp<std::size_t>(std::strtoul(told, nullptr, 10), 1, 256) : 64;
  Ring ring;
  if (inflight && !setUp(ring, static_cast<unsigned>(2 * kInFlight))) return 4;
  std::deque<InFlight> flying;  // the batch made, in node order
  std::size_t flyingBytes = 0;
  // Writes and syncs the batch, kInFlight at most at once, then renames it.
  const auto flyBatch = [&ring, &flying, &flyingBytes, kInFlight] {
    std::size_t submitted = 0, done = 0;
    while (done < flying.size()) {
      for (; submitted < flying.size() && submitted - done < kInFlight; ++submitted) {
        InFlight& f = flying[submitted];
        io_uring_sqe* w = nextEntry(ring);
        w->opcode = IORING_OP_WRITE;
        w->fd = f.fd;
        w->addr = reinterpret_cast<std::uint64_t>(f.bytes.data());
        w->len = static_cast<unsigned>(f.bytes.size());
        w->flags = IOSQE_IO_LINK;
        w->user_data = submitted;
        io_uring_sqe* sync = nextEntry(ring);
        sync->opcode = IORING_OP_FSYNC;
        sync->fd = f.fd;
        sync->fsync_flags = IORING_FSYNC_DATASYNC;
        sync->user_data = submitted;
      }
      if (!enter(ring, 1)) return false;
      for (unsigned head = *ring.cqHead; head != __atomic_load_n(ring.cqTail, __ATOMIC_ACQUIRE); ++head) {
        const io_uring_cqe& c = ring.cqes[head & *ring.cqMask];
        if (c.res < 0) return false;
        if (--flying[c.user_data].left == 0) ++done;
        __atomic_store_n(ring.cqHead, head + 1, __ATOMIC_RELEASE);
      }
    }
    for (InFlight& f : flying) {
      if (close(f.fd) != 0 || rename(f.temporary.c_str(), f.out.c_str()) != 0) return false;
      const std::string line = "Wrote " + f.out + "\n";
      if (write(1, line.data(), line.size()) < 0) return false;
    }
    flying.clear();
    flyingBytes = 0;
    return true;
  };
  char text[24];
  std::vector<char> held;  // a node file read, for the check
  for (long node = 1; node <= nodes; ++node) {
    if (node == source) continue;
    const auto len = static_cast<std::size_t>(std::snprintf(text, sizeof text, "%ld", node));
    if (len != end - pos) {
      std::memmove(image + pos + len, image + end, size - end);
      size = size - (end - pos) + len;
      end = pos + len;
    }
    std::memcpy(image + pos, text, len);
    const std::string out = name.substr(0, first) + text + name.substr(digit);
    if (check) {
      if (held.size() < size + 1) held.resize(size + 1);
      const int fd = open(out.c_str(), O_RDONLY);
      const ssize_t got = fd < 0 ? -1 : read(fd, held.data(), size + 1);
      if (fd >= 0 && close(fd) != 0) return 4;
      const char* said = fd < 0 ? "Missing " : got == static_cast<ssize_t>(size) && std::memcmp(held.data(), image, size) == 0 ? "Same " : "Differs ";
      const std::string line = said + out + "\n";
      if (write(1, line.data(), line.size()) < 0) return 4;
      continue;
    }
    if (inflight) {
      struct stat old;
      (void)lstat(out.c_str(), &old);
      InFlight& f = flying.emplace_back();
      f.temporary = out + ".tmp";
      f.out = out;
      f.bytes.assign(image, size);
      f.fd = open(f.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (f.fd < 0) return 4;
      flyingBytes += size;
      if ((flying.size() == 1024 || flyingBytes >= (64u << 20)) && !flyBatch()) return 4;
      continue;
    }
    if (durable) {
      struct stat old;
      (void)lstat(out.c_str(), &old);
      std::string temporary = out + ".tmp";
      const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (fd < 0 || write(fd, image, size) != static_cast<ssize_t>(size)) return 4;
      sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      batch.push_back({fd, std::move(temporary), out});
      batchBytes += size;
      if ((batch.size() == 128 || batchBytes >= (64u << 20)) && !finishBatch()) return 4;
      continue;
    }
    if (replace) {
      struct stat old;
      (void)lstat(out.c_str(), &old);
      const std::string temporary = out + ".tmp";
      const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (fd < 0 || write(fd, image, size) != static_cast<ssize_t>(size) || close(fd) != 0 ||
          rename(temporary.c_str(), out.c_str()) != 0)
        return 4;
    } else {
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd < 0 || write(fd, image, size) != static_cast<ssize_t>(size) || close(fd) != 0) return 4;
    }
    const std::string line = "Wrote " + out + "\n";
    if (write(1, line.data(), line.size()) < 0) return 4;
  }
  if (inflight && !flying.empty() && !flyBatch()) return 4;
  if (durable || inflight) {
    if (!finishBatch()) return 4;
    const int folder = open(".", O_RDONLY | O_DIRECTORY);
    if (folder < 0 || fsync(folder) != 0 || close(folder) != 0) return 4;
  }
  return 0;
}
