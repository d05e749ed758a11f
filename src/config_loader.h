// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Loading the source node's configuration file: read whole, held in the
// plan's form, and each template's places found (template_search.h).
#ifndef CFGFAN_CONFIG_LOADER_H_
#define CFGFAN_CONFIG_LOADER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "config_load.h"
#include "template_search.h"
#include "node_bytes.h"
#include "node_text.h"
#include "plan.h"
#include "platform.h"

// Turns a configuration file's bytes, in place, into the form node files
// take. A text that is DOS text already (every LF after a CR, every CR
// before an LF, no Ctrl-Z) loses only its last line break.
void holdText(std::string& text, TextForm form);

// Gives up to `size` bytes of an open file at `into`, on from the last:
// how many, 0 at its end, or -1 where the read fails.
using ReadSome = std::function<long long(char* into, std::size_t size)>;

// Reads a whole open configuration file's bytes into `bytes`, as they
// stand: room for `size` (what the file said it holds) at once, then on in
// pieces while the file gives more. Returns false when a read fails before
// the end of the file; throws std::bad_alloc when the file is too large to
// hold.
bool readConfigText(std::uint64_t size, const ReadSome& read, std::string& bytes);

// The largest configuration file a run reads: far beyond any door's, and
// short of what would make every node file a burden on the disk.
inline constexpr std::uint64_t kLargestConfiguration = std::uint64_t{256} << 20;

// Why a configuration file (as opened) is not read at all: larger than
// kLargestConfiguration, or, past 1 MiB, holding less than an eighth of
// its length on the disk (a sparse file, whose every copy would take the
// whole length); kNone where it is read.
enum class SizeRefusal { kNone, kTooLarge, kSparse };
SizeRefusal sizeRefusal(const SourceFile& source);

// Reads the plan's configuration file whole, finds each template's places
// and reports on the console: " Read <name>" and "-----" on `out` once the
// file is read whole, then the notes a sysop would want (Unix line breaks,
// other lines with the template, a number that is not the file's own node's);
// on `err` the lines of whichever failure ends the load (a file that cannot
// be read whole is never taken as read).
ConfigLoad loadConfigLines(const Plan& plan, std::ostream& out, std::ostream& err);

#endif  // CFGFAN_CONFIG_LOADER_H_
