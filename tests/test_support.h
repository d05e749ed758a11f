// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Helpers for tests that work on real files.
#ifndef CFGFAN_TESTS_TEST_SUPPORT_H_
#define CFGFAN_TESTS_TEST_SUPPORT_H_

#include <filesystem>
#include <string>
#include <vector>

// A fresh empty folder under the system's temporary folder, removed again
// when the test ends.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::filesystem::path path;
  std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

// The node path template most tests use, and the file of a node of a door
// that names the node's folder with it.
inline const std::string kTmpl = "D:\\BBS\\NODE";
inline std::string nodeText(const std::string& node) { return "[Door]\r\nD:\\BBS\\NODE" + node; }
inline std::string nodeText(long long node) { return nodeText(std::to_string(node)); }

std::string readFile(const std::filesystem::path& path);
// Writes `bytes` to `path`, dated a while before now.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// A table row's words as a test's name: letters and digits, each word
// capitalised ("a user's file" gives AUsersFile).
std::string testNameOf(const std::string& words);

// The names in a folder, sorted.
std::vector<std::string> filesIn(const std::filesystem::path& dir);

#endif  // CFGFAN_TESTS_TEST_SUPPORT_H_
