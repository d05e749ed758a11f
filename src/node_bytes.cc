// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "node_bytes.h"

#include <algorithm>

namespace {

// Sizes, counts and builds a node's file by handing callbacks to forEachNodePiece, and compares or
// converts line breaks. sourceBreaksOf records the breaks of a file, and withSourceBreaks later
// replays that record over DOS text. The functions share no state beyond their arguments.
constexpr char kCtrlZ = '\x1a';

// A text with each CR LF taken as LF and the breaks and Ctrl-Z bytes at its
// end left off.
std::string withoutCrsOrEnd(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  // Only a CR directly before an LF is dropped; a lone CR stays and counts as a difference.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') plain.push_back(text[i]);
  while (!plain.empty() && (plain.back() == '\n' || plain.back() == kCtrlZ)) plain.pop_back();
  return plain;
}

}  // namespace

std::uint64_t nodeFileSize(std::string_view text, const std::vector<NodePlace>& places, long long node,
                           const NodeValues& values) {
  std::uint64_t size = 0;
  forEachNodePiece(text, places, node, values, [&size](std::string_view piece, bool) { size += piece.size(); });
  return size;
}

std::uint64_t lineBreaksIn(std::string_view text, const std::vector<NodePlace>& places, long long node,
                           const NodeValues& values, std::uint64_t size) {
  std::uint64_t breaks = 0;
  forEachNodePiece(text, places, node, values, [&](std::string_view piece, bool) {
    // size is this function's own copy and counts down the bytes left, so pieces past the limit
    // shrink to nothing. The minimum is taken in 64 bits, before narrowing.
    piece = piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size)));
    breaks += static_cast<std::uint64_t>(std::count(piece.begin(), piece.end(), '\n'));
    size -= piece.size();
  });
  return breaks;
}

std::string nodeBytes(std::string_view text, const std::vector<NodePlace>& places, long long node,
                      const NodeValues& values) {
  std::string bytes;
  // Only a first estimate: node values may be longer than the text they replace.
  bytes.reserve(text.size());
  forEachNodePiece(text, places, node, values, [&bytes](std::string_view piece, bool) { bytes += piece; });
  return bytes;
}

SourceBreaks sourceBreaksOf(std::string_view bytes) {
  SourceBreaks source;
  // The final Ctrl-Z is taken off first, so one met in the loop is an earlier one and makes the
  // record unknown. "a\r\nb\n" and a Ctrl-Z give breaks "rn" with ctrlZ set.
  source.ctrlZ = !bytes.empty() && bytes.back() == kCtrlZ;
  if (source.ctrlZ) bytes.remove_suffix(1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == kCtrlZ) return SourceBreaks();
    if (bytes[i] == '\n') {
      source.breaks.push_back('n');
    } else if (bytes[i] == '\r') {
      if (i + 1 == bytes.size() || bytes[i + 1] != '\n') return SourceBreaks();
      source.breaks.push_back('r');
      ++i;
    }
  }
  source.known = true;
  return source;
}

bool differOnlyInBreaks(std::string_view a, std::string_view b) {
  // Equal texts give true as well.
  return withoutCrsOrEnd(a) == withoutCrsOrEnd(b);
}

bool withSourceBreaks(std::string_view dos, const SourceBreaks& source, std::string& kept) {
  if (!source.known) return false;
  // kept is cleared before dos is read, so the two must not share storage. After a false return it
  // may hold part of the text.
  kept.clear();
  std::size_t next = 0;  // the next of the file's breaks
  for (std::size_t from = 0;;) {
    const std::size_t at = dos.find("\r\n", from);
    if (at == std::string_view::npos) {
      kept.append(dos.substr(from));
      break;
    }
    if (next == source.breaks.size()) return false;
    kept.append(dos.substr(from, at - from));
    kept.append(source.breaks[next++] == 'r' ? "\r\n" : "\n");
    from = at + 2;
  }
  // The file's last break, which its DOS text leaves off.
  if (next + 1 == source.breaks.size())
    kept.append(source.breaks[next++] == 'r' ? "\r\n" : "\n");
  // Breaks still left mean the record belongs to a text with more lines. With "rn", "a\r\nb" uses
  // r inside and n at the end, while "a" alone leaves one over and fails.
  if (next != source.breaks.size()) return false;
  if (source.ctrlZ) kept.push_back(kCtrlZ);
  return true;
}
