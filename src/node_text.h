// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Node numbers in text: finding, reading, writing and replacing them, and
// where they stand in a node's text.
// Pure functions on byte strings; a digit is one of the bytes '0' to '9'.
#ifndef CFGFAN_NODE_TEXT_H_
#define CFGFAN_NODE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Whether c is one of the bytes '0' to '9'.
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether c is an ASCII letter.
inline bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Index of the last digit in text, or npos when it holds none.
std::size_t lastDigitPos(std::string_view text);

// Reads a decimal number as "%d" does: white space (blank, tab, LF, VT, FF,
// CR) is skipped, one '+' or '-' is taken, then digits up to the first byte
// that is not one. Returns 0 when no digit is read; a value beyond the range
// of long long saturates at its limit instead of wrapping.
long long parseDecimal(std::string_view text);

// The number in decimal, with no leading zeros or blanks; with a width, as
// many leading zeros as it takes to fill it (a longer number is whole).
std::string formatDecimal(long long number, std::size_t width = 0);

// The width that a run of digits keeps with -z: its length when it starts
// with a zero and has more than one digit (007, 012), else none (0).
std::size_t paddedWidth(std::string_view digits);

// A file name split around its node number.
struct NumberedName {
  std::string prefix;
  long long number = 0;
  std::string suffix;
  std::size_t width = 0;  // paddedWidth of the number's digits
};

// Splits name around its last run of digits, so that prefix + digits +
// suffix is the whole name: C:\DOORS\NODE1\GAME.CFG gives C:\DOORS\NODE, 1
// and \GAME.CFG. A name without a digit gives empty parts and 0.
NumberedName splitNumberedName(std::string_view name);

// Whether c is a hexadecimal digit: 0-9, a-f or A-F.
inline bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Where a node path template marks the node's value: `length` bytes from
// `pos` in the held text.
struct NodePlace {
  std::size_t pos = 0;
  std::size_t length = 0;
  std::size_t width = 0;  // paddedWidth of its digits, kept with -z
  int radix = 10;         // 16 with -x: hexadecimal digits
  bool upper = false;     // hexadecimal in capitals, as the place has them
  int list = -1;          // a list's place: its index among the lists (-l)
};

// How node numbers are written (-d): in decimal, in hexadecimal (radix 16,
// in capitals when `upper`), or, with a `run` of characters, node n as the
// run's n-th character (node 1 the first, one character a node), as doors
// that count past 9 in letters name their files (DORINFOA.DEF for node 10).
struct Numbering {
  int radix = 10;
  bool upper = false;
  std::string run;
  bool decimal() const { return radix == 10 && run.empty(); }
};

// The characters nodes 1 to 35 are named with where a door counts past 9
// in letters (DORINFO1.DEF ... DORINFO9.DEF, DORINFOA.DEF ... DORINFOZ.DEF).
inline constexpr char kLetterDigits[] = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Node `node`'s number as `numbering` writes it, with leading zeros to fill
// `width`; empty for a node a run has no character for.
std::string formatNode(long long node, const Numbering& numbering, std::size_t width = 0);

// Whether `text` is a node number as `numbering` writes it: digits of its
// radix, or characters of its run.
bool isNodeNumberText(std::string_view text, const Numbering& numbering);

// What a node gets at each place.
struct NodeValues {
  // With -l, each list's texts, node 1's first, by NodePlace::list.
  std::vector<std::vector<std::string>> lists;
  bool countUp = false;     // -b: the place's number plus (node - ownNumber)
  long long ownNumber = 0;  // the configuration file's own node number
  bool keepWidth = false;   // -z
  Numbering numbering;      // -d: how a node's own number is written
};

// The number in `radix` (10 or 16, in capitals when `upper`), with as many
// leading zeros as it takes to fill `width`.
std::string formatNumber(long long number, int radix, bool upper, std::size_t width = 0);

// The number that `digits` (in `radix`, of any length) gives when `delta`
// is added, written in the same radix and case, with leading zeros filling
// `width`. Returns false when it would be below 0.
bool countFrom(std::string_view digits, long long delta, int radix, bool upper, std::size_t width,
               std::string& result);

// The text node `node`'s file gets at `place`, whose bytes in node 1's
// text are `held`. Returns false when counting up would go below 0.
bool placeText(std::string_view held, const NodePlace& place, long long node, const NodeValues& values,
               std::string& result);

// The numbers (counted from 1) of the lines that text[pos] stands in, for
// each of the positions, which are in order; counted in one pass.
std::vector<std::size_t> lineNumbersAt(std::string_view text, const std::vector<std::size_t>& at);

// The line that text[pos] stands in, without its line break.
std::string_view lineAt(std::string_view text, std::size_t pos);

#endif  // CFGFAN_NODE_TEXT_H_
