// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// File systems a test mounts for itself (as root): a small tmpfs, an ext4
// or btrfs image on a loop device.
#ifndef CFGFAN_TESTS_MOUNTS_H_
#define CFGFAN_TESTS_MOUNTS_H_

#include <filesystem>
#include <string>

// A tmpfs of `size` ("1m") mounted on `path` (a folder made for it) while
// the object lives; `mounted` is false where it cannot be (not root).
struct TmpfsMount {
  TmpfsMount(std::filesystem::path where, const char* size);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  std::filesystem::path path;
  bool mounted = false;
};

// An image of the test's own on a loop device; unmounted and detached
// when the object goes.
struct LoopMount {
  std::filesystem::path at;
  ~LoopMount();
};

// Makes an ext4 image of `megabytes` at `image` (mkfs.ext4 with `features`,
// "-O ^has_journal" for none) and mounts it at `at` with `options`. Returns
// why it cannot be done here, or empty where it was.
std::string mountExt4(LoopMount& mount, const std::filesystem::path& image, const std::filesystem::path& at,
                      const std::string& options, int megabytes = 16, const std::string& features = "");

// The same for a btrfs image (mkfs.btrfs needs at least some 110 MB).
std::string mountBtrfs(LoopMount& mount, const std::filesystem::path& image, const std::filesystem::path& at,
                       int megabytes = 128);

#endif  // CFGFAN_TESTS_MOUNTS_H_
