// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "mounts.h"

#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "run_binary.h"

TmpfsMount::TmpfsMount(std::filesystem::path where, const char* size) : path(std::move(where)) {
  std::filesystem::create_directory(path);
  mounted = mount("cfgfan-test", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
}

TmpfsMount::~TmpfsMount() {
  if (mounted) umount(path.c_str());
}

LoopMount::~LoopMount() {
  if (!at.empty()) umount2(at.c_str(), MNT_DETACH);
}

namespace {

// Makes an image of `megabytes` at `image` with `make` (a mkfs command
// given the image's name last) and mounts it at `at` with `options`.
std::string mountImage(LoopMount& mount, const std::filesystem::path& image, const std::filesystem::path& at,
                       const std::string& mkfs, const std::string& make, const std::string& options,
                       int megabytes) {
  if (geteuid() != 0) return "mounting needs root";
  if (!runCommand("command -v " + mkfs)) return mkfs + " is not installed";
  if (!runCommand("truncate -s " + std::to_string(megabytes) + "M " + image.string() + " && " + make + " " +
                  image.string()))
    return mkfs + " failed";
  std::filesystem::create_directory(at);
  if (!runCommand("mount -o loop," + options + " " + image.string() + " " + at.string()))
    return "the image cannot be mounted (no loop devices, or no such file system in the kernel?)";
  mount.at = at;
  return "";
}

}  // namespace

std::string mountExt4(LoopMount& mount, const std::filesystem::path& image, const std::filesystem::path& at,
                      const std::string& options, int megabytes, const std::string& features) {
  return mountImage(mount, image, at, "mkfs.ext4", "mkfs.ext4 -q -F " + features, options, megabytes);
}

std::string mountBtrfs(LoopMount& mount, const std::filesystem::path& image, const std::filesystem::path& at,
                       int megabytes) {
  return mountImage(mount, image, at, "mkfs.btrfs", "mkfs.btrfs -q -f", "rw", megabytes);
}
