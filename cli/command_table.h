// The commands of kelvora-cli, listed once: each with its name, summary, options and run.
#pragma once

#include <CLI/CLI.hpp>
#include <span>

#include "cli/arguments.h"
#include "cli/messages.h"

namespace kelvora::cli {

struct CommandEntry {
  Command command;
  const char* name;
  const char* summary;
  const char* operand;  // what the command's file argument is, for a usage error
  // Adds the command's arguments and options to its parser, each read into `arguments`.
  void (*addOptions)(CLI::App& parser, Arguments& arguments);
  // The rules between options that no single option can check; an empty text when they hold.
  std::string (*checkOptions)(const Arguments& arguments);
  const char* examples;    // the footer of its help
  const char* jsonFields;  // the fields of its --json report, for its help; nullptr for none
  int (*run)(const Arguments& arguments, const Console& console);
};

// Every command, in the order the help lists them.
[[nodiscard]] std::span<const CommandEntry> Commands();

// The command's entry in the table.
[[nodiscard]] const CommandEntry& SpecOf(Command command);

// "split, info, join, verify, repair and protect".
[[nodiscard]] std::string CommandNames();

// The footer of the command's help: the fields of its JSON report, then its examples.
[[nodiscard]] std::string HelpFooterOf(const CommandEntry& entry);

// Runs what the arguments ask for, reporting in JSON when asked to; the exit status.
[[nodiscard]] int RunCommand(const Arguments& arguments, const Console& console);

// Reads --recovery: a count, or a share ending in '%'; throws BadValue for anything else.
void ReadRecovery(Arguments& arguments, const std::string& text);

// A bad option value, with the reason to print, thrown by an option's reader.
class BadValue final : public CLI::ParseError {
 public:
  explicit BadValue(const std::string& reason)
      : CLI::ParseError("BadValue", reason, CLI::ExitCodes::ValidationError) {}
};

}  // namespace kelvora::cli
