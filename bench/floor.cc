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
// The check floor, with "check", reads each node file instead and compares
// it with the node's image: one open, one read of the whole file (and a
// byte more, to see its end), one close, and a line "Same", "Differs" or
// "Missing" with one write.
//
//   cfgfan_floor <config> <template> <nodes> [replace | durable | check]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  if (durable) {
    if (!finishBatch()) return 4;
    const int folder = open(".", O_RDONLY | O_DIRECTORY);
    if (folder < 0 || fsync(folder) != 0 || close(folder) != 0) return 4;
  }
  return 0;
}
