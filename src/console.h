// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The console: the lines of the report and of the warnings.
#ifndef CFGFAN_CONSOLE_H_
#define CFGFAN_CONSOLE_H_

#include <ostream>
#include <string_view>

// Writes text and a line break to a console stream and flushes it, so that
// standard output and standard error keep their order on one screen. The
// first write that fails is remembered on the stream (reportError); lines
// after it are not tried.
void writeLine(std::ostream& stream, std::string_view text);

// When a line written with writeLine to `stream` was lost: the host's error
// code of the first such failure (see errorText); 0 when every line was
// written.
int reportError(std::ostream& stream);

#endif  // CFGFAN_CONSOLE_H_
