// The one JSON object a command prints with --json: the version of its fields, the command, how
// it ended, what it found or wrote, and the messages it gave.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/messages.h"

namespace kelvora::cli {

// The version of the reports' fields: while it stays, a field keeps its name and meaning (fields
// may be added).
inline constexpr int JSON_REPORT_VERSION = 1;

class JsonReport {
 public:
  explicit JsonReport(std::string command) : m_command(std::move(command)) {}

  // How the command ended, as the command tells it; without one the exit status tells.
  void SetOutcome(std::string outcome) { m_outcome = std::move(outcome); }

  // A member; `json` is its value as JSON text. A member added again takes the new value.
  void Add(std::string key, std::string json);

  // The object on one line: version, command, outcome ("usage" for a wrong command line and
  // "interrupted" for a stop whatever was told, else the outcome told, else "done" or
  // "failed"), the members in the order added, then `warnings` and `errors`, the messages
  // without the program's name.
  [[nodiscard]] std::string Text(int status, const std::vector<std::string>& warnings,
                                 const std::vector<std::string>& errors) const;

 private:
  std::string m_command;
  std::string m_outcome;
  std::vector<std::pair<std::string, std::string>> m_members;
};

// Runs `run` for --json: its messages still go to the console's standard error and are kept for
// the report, what it would say on standard output is left out, and the report it filled is
// printed on standard output once it returns. Returns its exit status.
[[nodiscard]] int RunWithJsonReport(const std::string& command, const Console& console,
                                    const std::function<int(const Console&)>& run);

}  // namespace kelvora::cli
