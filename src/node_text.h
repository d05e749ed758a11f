// Node numbers in text: finding, reading, writing and replacing them.
// Pure functions on byte strings; a digit is one of the bytes '0' to '9'.
#ifndef CFGFAN_NODE_TEXT_H_
#define CFGFAN_NODE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

// Index of the first digit in text, or npos when it holds none.
std::size_t firstDigitPos(std::string_view text);

// Index of the last digit in text, or npos when it holds none.
std::size_t lastDigitPos(std::string_view text);

// Reads a decimal number as "%d" does: white space (blank, tab, LF, VT, FF,
// CR) is skipped, one '+' or '-' is taken, then digits up to the first byte
// that is not one. Returns 0 when no digit is read; a value beyond the range
// of long long saturates at its limit instead of wrapping.
long long parseDecimal(std::string_view text);

// The number in decimal, with no leading zeros or blanks.
std::string formatDecimal(long long number);

// A file name split around its node number.
struct NumberedName {
  std::string prefix;
  long long number = 0;
  std::string suffix;
};

// Splits name around its last run of digits, so that prefix + digits +
// suffix is the whole name: C:\DOORS\NODE1\GAME.CFG gives C:\DOORS\NODE, 1
// and \GAME.CFG. A name without a digit gives empty parts and 0.
NumberedName splitNumberedName(std::string_view name);

// Where a node number stands in a line: `length` bytes from `pos`.
struct DigitRun {
  std::size_t pos = std::string_view::npos;
  std::size_t length = 0;
};

// Finds the node number of a template line: the template's own trailing
// digits together with the digits that follow it in the line, at the first
// occurrence of the template that has any. Returns a run of length 0 (at
// npos) when no occurrence has one.
DigitRun findNodeNumber(std::string_view line, std::string_view nodeTemplate);

// The line with its node number (see findNodeNumber) replaced by nodeText and
// every other byte kept; the line unchanged when it has no node number.
std::string substituteNodeLine(std::string_view line,
                               std::string_view nodeTemplate,
                               std::string_view nodeText);

#endif  // CFGFAN_NODE_TEXT_H_
