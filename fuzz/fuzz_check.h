// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// A property check for the fuzz targets: a failed one aborts, which libFuzzer
// reports as a finding and saves the input for.
#ifndef CFGFAN_FUZZ_FUZZ_CHECK_H_
#define CFGFAN_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                           \
  do {                                                                  \
    if (!(condition)) {                                                 \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__,    \
                   __LINE__, #condition);                               \
      std::abort();                                                     \
    }                                                                   \
  } while (0)

#endif  // CFGFAN_FUZZ_FUZZ_CHECK_H_
