// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The holding of a configuration file's bytes in node-file form, against a
// plain reading of the DOS rules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config_loader.h"
#include "fuzz_check.h"

namespace {

// The lines of DOS text: every CR and Ctrl-Z dropped, LF ends a line, and
// a line break after the last line adds none.
std::vector<std::string> linesOf(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (const char c : bytes) {
    if (c == '\r' || c == '\x1a') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      continue;
    }
    line.push_back(c);
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

std::string held(std::string bytes, TextForm form) {
  holdText(bytes, form);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = linesOf(bytes);
  const std::string text = held(bytes, TextForm::kDos);
  // What node files hold: the lines joined by CR LF.
  FUZZ_CHECK(text == joined(lines));
  FUZZ_CHECK(text.find('\x1a') == std::string::npos);
  // Kept, the bytes are as they stand.
  FUZZ_CHECK(held(bytes, TextForm::kKept) == bytes);

  // What a node file holds reads back as the same lines; only an empty last
  // line needs the line break that the node file leaves off.
  if (!lines.empty() && !lines.back().empty()) FUZZ_CHECK(held(text, TextForm::kDos) == text);
  if (!lines.empty()) FUZZ_CHECK(linesOf(text + "\r\n") == lines);
  if (lines.empty()) FUZZ_CHECK(bytes.find_first_not_of("\r\x1a") == std::string::npos);
  return 0;
}
