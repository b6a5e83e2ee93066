/*
 * Builds the whole help text as one string, for the tool or for one of its commands. make_help
 * measures the width once, collects the subcommands, arguments and options, and lays each out
 * through Entry, which wraps its description with WrapText. Indented footer lines and the exit
 * statuses bypass the wrapping and keep their own line breaks.
 */
#include "cli/help.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "cli/messages.h"
#include "cli/progress_bar.h"

namespace kelvora::cli {

namespace {

constexpr std::size_t MAX_HELP_WIDTH = 80;
constexpr std::size_t MIN_HELP_WIDTH = 40;
// Must stay below MIN_HELP_WIDTH: Entry subtracts it from the width in unsigned arithmetic. At the
// narrowest, 40 - 24 leaves 16 columns for a description.
constexpr std::size_t NAME_COLUMN = 24;

constexpr const char* EXIT_STATUS_TEXT =
    "Exit status:\n"
    "  0  done\n"
    "  1  the operation failed or was refused, or files of the set are missing\n"
    "  2  wrong usage\n"
    "  128 + N  stopped by signal N (130 for Ctrl-C)\n";

std::size_t HelpWidth() {
  // Help sent to a file or a pipe gets the full 80 columns; on a terminal, 200 columns give 80 and
  // 20 give 40.
  if (::isatty(STDOUT_FILENO) != 1) {
    return MAX_HELP_WIDTH;
  }
  const auto columns = static_cast<std::size_t>(TerminalWidth(stdout));
  return std::clamp(columns, MIN_HELP_WIDTH, MAX_HELP_WIDTH);
}

// "  NAME   description", the description wrapped and indented under its first line.
std::string Entry(const std::string& name, const std::string& description, std::size_t width) {
  std::string line = "  " + name;
  // At least two spaces must part the name from its description. A name of 20 characters fits
  // exactly (2 + 20 + 2 = 24); one of 21 sends the description to the next line.
  if (line.size() + 2 > NAME_COLUMN) {
    line += "\n" + std::string(NAME_COLUMN, ' ');
  } else {
    line.append(NAME_COLUMN - line.size(), ' ');
  }
  return line + WrapText(description, width - NAME_COLUMN, NAME_COLUMN) + "\n";
}

std::string OptionName(const CLI::Option* option) {
  if (option->get_positional()) {
    return option->get_name();
  }
  std::string name;
  // Names joined by a bare comma, as shell completions read them from the help.
  for (const std::string& shortName : option->get_snames()) {
    name += (name.empty() ? "-" : ",-") + shortName;
  }
  for (const std::string& longName : option->get_lnames()) {
    name += (name.empty() ? "--" : ",--") + longName;
  }
  const std::string type = option->get_type_name();
  // A flag takes no value, so its type size is 0 and no type is shown; an option named o and
  // output with type FILE reads "-o,--output FILE".
  if (option->get_type_size() != 0 && !type.empty()) {
    name += " " + type;
  }
  return name;
}

// The options that apply to `app`: its own, then the tool's own ones it does not repeat.
std::vector<const CLI::Option*> OptionsOf(const CLI::App* app, bool positional) {
  std::vector<const CLI::Option*> options =
      app->get_options([&](const CLI::Option* o) { return o->get_positional() == positional; });
  if (!positional && app->get_parent() != nullptr) {
    for (const CLI::Option* inherited : app->get_parent()->get_options()) {
      const bool repeated = std::any_of(options.begin(), options.end(), [&](const CLI::Option* o) {
        return o->get_name() == inherited->get_name();
      });
      if (!repeated && !inherited->get_positional() && inherited->get_name() != "--version") {
        options.push_back(inherited);
      }
    }
  }
  return options;
}

}  // namespace

std::string WrapText(const std::string& text, std::size_t width, std::size_t indent) {
  std::string wrapped;
  std::size_t lineLength = 0;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    // The joining space counts: at width 10, "alpha beta" (5 + 1 + 4) fits and a following "gamma"
    // starts a new line. The indent is not counted, so Entry takes its column off the width first.
    if (lineLength > 0 && lineLength + 1 + word.size() > width) {
      wrapped += "\n" + std::string(indent, ' ');
      lineLength = 0;
    } else if (lineLength > 0) {
      wrapped += ' ';
      ++lineLength;
    }
    wrapped += word;
    lineLength += word.size();
  }
  return wrapped;
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name,
                                     CLI::AppFormatMode /*mode*/) const {
  const std::size_t width = HelpWidth();
  // The filter that accepts everything is needed: without one, CLI11 returns just the subcommands
  // parsed from the command line.
  const std::vector<const CLI::App*> commands =
      app->get_subcommands([](const CLI::App*) { return true; });
  const std::vector<const CLI::Option*> arguments = OptionsOf(app, true);
  const std::vector<const CLI::Option*> options = OptionsOf(app, false);

  std::string usage = "Usage: " + name + " [OPTIONS]";
  if (!commands.empty()) {
    usage += " COMMAND [ARGS]";
  }
  for (const CLI::Option* argument : arguments) {
    usage += " " + argument->get_name();
  }
  std::string help =
      WrapText(usage, width, 7) + "\n\n" + WrapText(app->get_description(), width, 0) + "\n";
  if (!commands.empty()) {
    help += "\nSubcommands:\n";
    for (const CLI::App* command : commands) {
      help += Entry(command->get_name(), command->get_description(), width);
    }
  }
  if (!arguments.empty()) {
    help += "\nArguments:\n";
    for (const CLI::Option* argument : arguments) {
      help += Entry(OptionName(argument), argument->get_description(), width);
    }
  }
  help += "\nOptions:\n";
  for (const CLI::Option* option : options) {
    help += Entry(OptionName(option), option->get_description(), width);
  }
  // The footer's lines that start with spaces are examples, kept as they are; the others wrap.
  std::istringstream footer(app->get_footer());
  std::string line;
  bool first = true;
  while (std::getline(footer, line)) {
    // The blank line is added with the first footer line, so an empty footer leaves no gap.
    help += first ? "\n" : "";
    first = false;
    help += (line.rfind("  ", 0) == 0 ? line : WrapText(line, width, 0)) + "\n";
  }
  return help + "\n" + EXIT_STATUS_TEXT;
}

}  // namespace kelvora::cli
