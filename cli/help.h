// The help kelvora-cli prints: its own layout, wrapped to the terminal, with examples and the
// exit statuses.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace kelvora::cli {

// `text` broken into lines of at most `width` columns at spaces; every line but the first starts
// with `indent` spaces (a word longer than a line stands alone).
[[nodiscard]] std::string WrapText(const std::string& text, std::size_t width, std::size_t indent);

// Lays out the help of the tool and of each command: usage, description, commands, arguments,
// options (the tool's own options included in every command's help), examples, exit statuses.
class HelpFormatter final : public CLI::FormatterBase {
 public:
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override;
};

}  // namespace kelvora::cli
