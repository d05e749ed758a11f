// The reading of a configuration file's bytes into lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config_loader.h"
#include "fuzz_check.h"

namespace {

std::vector<std::string> linesOf(const ConfigLines& lines) {
  std::vector<std::string> result;
  for (std::size_t i = 0; i < lineCount(lines); ++i) result.emplace_back(lineAt(lines, i));
  return result;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks where the file is cut in two reads.
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = data[0] % (text.size() + 1);

  const ConfigLines config = splitConfigText(text);
  const std::vector<std::string> lines = linesOf(config);
  for (const std::string& line : lines)
    FUZZ_CHECK(line.find_first_of("\n\r\x1a") == std::string::npos);
  // The text held is what node files hold: the lines joined by CR LF.
  FUZZ_CHECK(config.text == joined(lines));

  ConfigLines pieces;
  TextState state;
  appendConfigText(pieces, state, text.substr(0, cut));
  appendConfigText(pieces, state, text.substr(cut));
  finishConfigText(pieces, state);
  FUZZ_CHECK(pieces.text == config.text && pieces.starts == config.starts);

  // What a node file holds reads back as the same lines; only an empty last
  // line needs the line break that the node file leaves off.
  if (!lines.empty() && !lines.back().empty())
    FUZZ_CHECK(linesOf(splitConfigText(config.text)) == lines);
  if (!lines.empty()) FUZZ_CHECK(linesOf(splitConfigText(config.text + "\r\n")) == lines);
  if (lines.empty()) FUZZ_CHECK(text.find_first_not_of("\r\x1a") == std::string_view::npos);

  return 0;
}
