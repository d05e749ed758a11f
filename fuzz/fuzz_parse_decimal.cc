// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The reading of the node count, checked against the C library's strtoll,
// which reads and saturates the same way; the fuzzer's buffer has no
// terminating zero, so a read past its end is caught by AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "node_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const long long value = parseDecimal(text);
  FUZZ_CHECK(value == std::strtoll(std::string(text).c_str(), nullptr, 10));
  FUZZ_CHECK(parseDecimal(formatDecimal(value)) == value);
  return 0;
}
