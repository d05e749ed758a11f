// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The split of a configuration file's name around its node number.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "node_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const NumberedName parts = splitNumberedName(name);

  if (name.find_first_of("0123456789") == std::string_view::npos) {
    FUZZ_CHECK(parts.prefix.empty() && parts.suffix.empty() && parts.number == 0);
    return 0;
  }
  FUZZ_CHECK(parts.prefix.size() + parts.suffix.size() < name.size());
  const std::string_view digits =
      name.substr(parts.prefix.size(), name.size() - parts.prefix.size() - parts.suffix.size());
  FUZZ_CHECK(parts.prefix + std::string(digits) + parts.suffix == name);
  for (char c : digits) FUZZ_CHECK(isDigit(c));
  FUZZ_CHECK(parts.suffix.find_first_of("0123456789") == std::string::npos);
  FUZZ_CHECK(parts.prefix.empty() || !isDigit(parts.prefix.back()));
  // strtoll saturates as the number must.
  FUZZ_CHECK(parts.number == std::strtoll(std::string(digits).c_str(), nullptr, 10));
  return 0;
}
