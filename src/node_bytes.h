// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// A node file's bytes: the held text of the configuration file with the
// node's value at every place, walked once in one way for writing,
// comparing, sizing and counting lines, so that they always agree; and how
// a node file's line breaks compare with them.
#ifndef CFGFAN_NODE_BYTES_H_
#define CFGFAN_NODE_BYTES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "node_text.h"

// Calls piece(bytes, held) for each piece of node `node`'s file in order:
// the stretches of `text` between the places (`held` true: they stay where
// they are for as long as `text` does) and the node's value at each place
// (`held` false: gone by the next call).
template <typename Piece>
void forEachNodePiece(std::string_view text, const std::vector<NodePlace>& places, long long node,
                      const NodeValues& values, Piece&& piece) {
  const std::string nodeText = formatNode(node, values.numbering);
  std::string value;
  std::size_t from = 0;
  for (const NodePlace& place : places) {
    piece(text.substr(from, place.pos - from), true);
    if (place.list < 0 && place.radix == 10 && !values.countUp && place.width <= nodeText.size()) {
      piece(std::string_view(nodeText), false);  // the common case, made once a node
    } else {
      placeText(text.substr(place.pos, place.length), place, node, values, value);
      piece(std::string_view(value), false);
    }
    from = place.pos + place.length;
  }
  piece(text.substr(from), true);
}

// The size of node `node`'s file.
std::uint64_t nodeFileSize(std::string_view text, const std::vector<NodePlace>& places, long long node,
                           const NodeValues& values);

// The line breaks (LF) among the first `size` bytes of node `node`'s file.
std::uint64_t lineBreaksIn(std::string_view text, const std::vector<NodePlace>& places, long long node,
                           const NodeValues& values, std::uint64_t size);

// Node `node`'s file whole.
std::string nodeBytes(std::string_view text, const std::vector<NodePlace>& places, long long node,
                      const NodeValues& values);

// The line breaks of a configuration file as it stands, for making its DOS
// text (the form node files get without -k) back into what -k would keep.
struct SourceBreaks {
  // False where -k would change more than the breaks: a CR that ends no
  // line, or a Ctrl-Z before the file's last byte.
  bool known = false;
  std::string breaks;  // each line break in order: 'r' for CR LF, 'n' for LF
  bool ctrlZ = false;  // the file ends with a Ctrl-Z
};

SourceBreaks sourceBreaksOf(std::string_view bytes);

// Whether two texts differ in their line breaks alone: alike once each
// CR LF is taken as LF and the line breaks and Ctrl-Z bytes at their ends
// are left off.
bool differOnlyInBreaks(std::string_view a, std::string_view b);

// The bytes that -k would give where `dos` is DOS text made from a file with
// the line breaks `source`: each CR LF of `dos` in turn as the file had its
// break, and the file's last break and Ctrl-Z at the end where it had them.
// Returns false where the breaks do not fit (another number of them).
bool withSourceBreaks(std::string_view dos, const SourceBreaks& source, std::string& kept);

#endif  // CFGFAN_NODE_BYTES_H_
