// The replacement of the node number in the template line.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "node_text.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where the node number starts for an occurrence of the template at `at`,
// and where its digits end; the two are equal when it has none.
struct Span {
  std::size_t start, end;
};

Span numberAt(std::string_view line, std::string_view tmpl, std::size_t at) {
  std::size_t own = 0;
  while (own < tmpl.size() && isDigit(tmpl[tmpl.size() - 1 - own])) ++own;
  std::size_t end = at + tmpl.size();
  while (end < line.size() && isDigit(line[end])) ++end;
  return {at + tmpl.size() - own, end};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Two length bytes, then the template, the node text and the line.
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t tmplSize = std::min<std::size_t>(data[0] % 16, rest.size());
  const std::size_t textSize = std::min<std::size_t>(data[1] % 8, rest.size() - tmplSize);
  const std::string_view tmpl = rest.substr(0, tmplSize);
  const std::string_view nodeText = rest.substr(tmplSize, textSize);
  const std::string_view line = rest.substr(tmplSize + textSize);

  const std::string result = substituteNodeLine(line, tmpl, nodeText);
  const DigitRun run = findNodeNumber(line, tmpl);

  // The first occurrence of the template that has a number, if any.
  std::size_t first = std::string_view::npos;
  for (std::size_t at = 0; at + tmpl.size() <= line.size(); ++at) {
    if (line.compare(at, tmpl.size(), tmpl) != 0) continue;
    const Span span = numberAt(line, tmpl, at);
    if (span.end > span.start) {
      first = at;
      break;
    }
  }

  if (first == std::string_view::npos) {
    FUZZ_CHECK(run.length == 0);
    FUZZ_CHECK(result == line);
    return 0;
  }
  const Span span = numberAt(line, tmpl, first);
  FUZZ_CHECK(run.pos == span.start && run.length == span.end - span.start);
  for (std::size_t i = run.pos; i < run.pos + run.length; ++i) FUZZ_CHECK(isDigit(line[i]));
  FUZZ_CHECK(run.pos + run.length == line.size() || !isDigit(line[run.pos + run.length]));
  FUZZ_CHECK(result.size() == line.size() - run.length + nodeText.size());
  FUZZ_CHECK(line.substr(0, run.pos) == std::string_view(result).substr(0, run.pos));
  FUZZ_CHECK(std::string_view(result).substr(run.pos, nodeText.size()) == nodeText);
  FUZZ_CHECK(line.substr(run.pos + run.length) ==
             std::string_view(result).substr(run.pos + nodeText.size()));
  return 0;
}
