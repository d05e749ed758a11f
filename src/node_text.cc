// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "node_text.h"

#include <algorithm>

#include <charconv>
#include <limits>

namespace {

// The white space that "%d" skips before a number.
bool isFormatSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

}  // namespace

std::size_t lastDigitPos(std::string_view text) {
  // The index runs one past the byte tested, so the unsigned counter stops at 0 without wrapping,
  // and empty text falls through to npos.
  for (std::size_t i = text.size(); i > 0; --i)
    if (isDigit(text[i - 1])) return i - 1;
  return std::string_view::npos;
}

long long parseDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isFormatSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::size_t end = i;
  while (end < text.size() && isDigit(text[end])) ++end;
  // Blanks alone or a sign with no digit after it end here as 0.
  if (end == i) return 0;

  // The digits alone, read unsigned so that the saturation below sees the
  // magnitude; from_chars reports a value too large even for that.
  unsigned long long magnitude = 0;
  const char* first = text.data() + i;
  // Only digits reach from_chars, so the one possible error is a value out of range. It leaves
  // magnitude untouched then, and without this assignment a huge number would read as 0.
  if (std::from_chars(first, text.data() + end, magnitude).ec != std::errc())
    magnitude = std::numeric_limits<unsigned long long>::max();

  constexpr auto kMax =
      static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  if (!negative) {
    return magnitude > kMax ? std::numeric_limits<long long>::max()
                            : static_cast<long long>(magnitude);
  }
  // The lowest long long has a magnitude of kMax + 1, so it is returned here exactly, and the
  // negation below cannot overflow.
  if (magnitude > kMax) return std::numeric_limits<long long>::min();
  return -static_cast<long long>(magnitude);
}

std::string formatDecimal(long long number, std::size_t width) {
  std::string text = std::to_string(number);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

std::size_t paddedWidth(std::string_view digits) {
  // So 007 gives 3, while 10 and a lone 0 give 0.
  return digits.size() > 1 && digits[0] == '0' ? digits.size() : 0;
}

NumberedName splitNumberedName(std::string_view name) {
  NumberedName parts;
  const std::size_t last = lastDigitPos(name);
  if (last == std::string_view::npos) return parts;
  std::size_t first = last;
  while (first > 0 && isDigit(name[first - 1])) --first;
  parts.prefix = std::string(name.substr(0, first));
  parts.number = parseDecimal(name.substr(first, last + 1 - first));
  parts.suffix = std::string(name.substr(last + 1));
  parts.width = paddedWidth(name.substr(first, last + 1 - first));
  return parts;
}

std::vector<std::size_t> lineNumbersAt(std::string_view text, const std::vector<std::size_t>& at) {
  std::vector<std::size_t> numbers;
  std::size_t line = 1, from = 0;
  for (const std::size_t pos : at) {
    // Counts only the breaks between the previous position and this one, so positions must ascend
    // and lie within the text. A position on an LF still belongs to the line that LF ends.
    line += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                                                text.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
    from = pos;
    numbers.push_back(line);
  }
  return numbers;
}

std::string_view lineAt(std::string_view text, std::size_t pos) {
  // The search starts before pos, so that an LF at pos itself is not taken for the start of its
  // own line.
  const std::size_t start = pos == 0 ? 0 : text.rfind('\n', pos - 1) + 1;  // npos + 1 is 0
  std::size_t end = std::min(text.find('\n', pos), text.size());
  // A CR goes only when an LF follows it; at the end of the text it stays.
  if (end > start && end < text.size() && text[end - 1] == '\r') --end;
  return text.substr(start, end - start);
}

std::string formatNumber(long long number, int radix, bool upper, std::size_t width) {
  if (radix == 10) return formatDecimal(number, width);
  // Room for a sign and the 16 hexadecimal digits of a 64-bit number.
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, number, radix).ptr;
  std::string text(digits, end);
  if (upper)
    for (char& c : text) c = c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

std::string formatNode(long long node, const Numbering& numbering, std::size_t width) {
  if (numbering.run.empty()) return formatNumber(node, numbering.radix, numbering.upper, width);
  if (node < 1 || node > static_cast<long long>(numbering.run.size())) return std::string();
  std::string text(1, numbering.run[static_cast<std::size_t>(node - 1)]);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

bool isNodeNumberText(std::string_view text, const Numbering& numbering) {
  const auto ofNumbering = [&numbering](char c) {
    if (!numbering.run.empty()) return c == '0' || numbering.run.find(c) != std::string::npos;
    return numbering.radix == 16 ? isHexDigit(c) : isDigit(c);
  };
  return !text.empty() && std::all_of(text.begin(), text.end(), ofNumbering);
}

namespace {

// Callers pass hexadecimal digits only; another byte gives a meaningless value.
int digitValue(char c) {
  if (isDigit(c)) return c - '0';
  return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}

char digitOf(int value, bool upper) {
  if (value < 10) return static_cast<char>('0' + value);
  return static_cast<char>((upper ? 'A' : 'a') + value - 10);
}

}  // namespace

bool countFrom(std::string_view digits, long long delta, int radix, bool upper, std::size_t width,
               std::string& result) {
  // Digit by digit from the last, the carry the rest of the sum: numbers
  // of any length, as a door's port or address may be.
  result.assign(digits);
  long long carry = delta;
  for (std::size_t i = result.size(); i > 0 && carry != 0; --i) {
    long long value = digitValue(result[i - 1]) + carry;
    carry = value / radix;
    value %= radix;
    // Division truncates toward zero, so a negative remainder borrows from the next digit: 10 with
    // delta -1 gives -1 at the last place, which becomes 9 with carry -1, then 1 - 1 = 0, leaving
    // 09.
    if (value < 0) {
      value += radix;
      --carry;
    }
    result[i - 1] = digitOf(static_cast<int>(value), upper);
  }
  // The digits in result are already overwritten by now, so they mean nothing after false.
  if (carry < 0) return false;
  // The carry may have several digits: 5 plus 1000 leaves 5 with carry 100, giving 1005.
  if (carry > 0) result.insert(0, formatNumber(carry, radix, upper));
  // Every letter in the place's one case, even where the file mixed them.
  for (char& c : result)
    if (!isDigit(c)) c = digitOf(digitValue(c), upper);
  // The last digit is kept even when all are zeros, so zero comes out as "0", which
  // placesOfOtherNumbers compares against.
  const std::size_t first = std::min(result.find_first_not_of('0'), result.size() - 1);
  result.erase(0, first);
  if (result.size() < width) result.insert(0, width - result.size(), '0');
  return true;
}

bool placeText(std::string_view held, const NodePlace& place, long long node, const NodeValues& values,
               std::string& result) {
  if (place.list >= 0) {
    result = values.lists[static_cast<std::size_t>(place.list)][static_cast<std::size_t>(node - 1)];
    return true;
  }
  const std::size_t width = values.keepWidth && place.width > 0 ? place.width : 0;
  if (values.countUp)
    return countFrom(held, node - values.ownNumber, place.radix, place.upper, width, result);
  result = values.numbering.decimal() ? formatNumber(node, place.radix, place.upper, width)
                                      : formatNode(node, values.numbering, width);
  return true;
}
