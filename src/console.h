// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The console: the lines of the report and of the warnings.
#ifndef CFGFAN_CONSOLE_H_
#define CFGFAN_CONSOLE_H_

#include <ostream>
#include <string>
#include <string_view>

#include "reasons.h"
#include "refused.h"

// Writes text and a line break to a console stream and flushes it, so that
// standard output and standard error keep their order on one screen. The
// first write that fails is remembered on the stream (reportError); lines
// after it are not tried.
void writeLine(std::ostream& stream, std::string_view text);

// When a line written with writeLine to `stream` was lost: the host's error
// code of the first such failure (see errorText); 0 when every line was
// written.
int reportError(std::ostream& stream);

// Has `line` written on `err` before whatever is written there first with
// writeLine, once, so that a quiet run's mail names the door it is about;
// nullptr for none. `line` must stay until it is written or taken back
// with nullptr.
void nameRunBeforeFirstLine(std::ostream& err, const std::string* line);

// Writes a warning or an error, and after it "Reason: " and why, when there
// is a why.
void warn(std::ostream& err, std::string_view what, std::string_view reason);

// A file's line as a terminal may show it: each control byte (below a
// blank, DEL, and 0x80 to 0x9F, which some terminals take as controls too)
// as cat -v shows it (^[ for ESC, ^? for DEL, M-^[ for 0x9B); a tab and
// every other byte as it is.
std::string visibleOnTerminal(std::string_view line);

// The words of a refusal's "Reason:" line: the host's for its own error
// codes, cfgfan's (reasons.h) for the rest; empty for none.
std::string refusalText(const Refused& refused);

#endif  // CFGFAN_CONSOLE_H_
