// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "console.h"

#include <string>

#include "platform.h"

namespace {

// Where a stream keeps the error of its first lost line, in storage of its
// own (std::ios_base::iword).
int reportErrorSlot() {
  static const int slot = std::ios_base::xalloc();
  return slot;
}

// Where a stream keeps the line to write before its first (pword).
int runNameSlot() {
  static const int slot = std::ios_base::xalloc();
  return slot;
}

}  // namespace

void nameRunBeforeFirstLine(std::ostream& err, const std::string* line) {
  err.pword(runNameSlot()) = const_cast<std::string*>(line);
}

void writeLine(std::ostream& stream, std::string_view text) {
  if (!stream) return;  // a line lost already; the first one's error is kept
  if (void*& name = stream.pword(runNameSlot()); name != nullptr) {
    const std::string& first = *static_cast<const std::string*>(name);
    name = nullptr;
    writeLine(stream, first);
  }
  // One write per line keeps a line whole even on an unbuffered stream.
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  stream.write(line.data(), static_cast<std::streamsize>(line.size()));
  stream.flush();
  if (!stream) {
    const int error = lastError();
    stream.iword(reportErrorSlot()) = error != 0 ? error : -1;
  }
}

int reportError(std::ostream& stream) {
  return static_cast<int>(stream.iword(reportErrorSlot()));
}

void warn(std::ostream& err, std::string_view what, std::string_view reason) {
  writeLine(err, what);
  if (!reason.empty()) writeLine(err, std::string("Reason: ").append(reason));
}

std::string visibleOnTerminal(std::string_view line) {
  std::string shown;
  shown.reserve(line.size());
  for (const char c : line) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 && byte < 0xa0) {
      shown += "M-";
      byte = static_cast<unsigned char>(byte - 0x80);
    }
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
      shown += '^';
      shown += static_cast<char>(byte == 0x7f ? '?' : byte + 0x40);
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

std::string refusalText(const Refused& refused) {
  if (refused.why == Refusal::kHostError) return errorText(refused.error);
  // cfgfan's own words, in the order of the kinds.
  static constexpr const char* kWords[] = {"", "",
                                           kReadOnlyFile, kFolderInTheWay,
                                           kNotRegularFile, kImmutableFile,
                                           kStickyFolder, kOtherUsersFile,
                                           kImmutableFolder, kUnsafeLink,
                                           kOtherNames, kGroupNotKept,
                                           kFolderOfAnother, kHiddenFile};
  static_assert(sizeof kWords / sizeof kWords[0] == static_cast<std::size_t>(Refusal::kNotTheirs) + 1,
                "a word for every kind of refusal");
  return kWords[static_cast<std::size_t>(refused.why)];
}
