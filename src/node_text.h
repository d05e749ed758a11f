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

// Where a node path template marks the node number: `length` digits from
// `pos` in the held text.
struct NodePlace {
  std::size_t pos = 0;
  std::size_t length = 0;
  std::size_t width = 0;  // paddedWidth of its digits, kept with -z
};

// The numbers (counted from 1) of the lines that text[pos] stands in, for
// each of the positions, which are in order; counted in one pass.
std::vector<std::size_t> lineNumbersAt(std::string_view text, const std::vector<std::size_t>& at);

// The line that text[pos] stands in, without its line break.
std::string_view lineAt(std::string_view text, std::size_t pos);

#endif  // CFGFAN_NODE_TEXT_H_
