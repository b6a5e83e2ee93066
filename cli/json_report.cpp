/*
 * Runs a command while catching what it prints, then puts out one JSON object. RunWithJsonReport
 * gives the command a copy of the console with custom stdio streams: error text goes through
 * WriteBoth to the real stream and into a string, and normal output is swallowed by WriteNowhere.
 * The command reaches the JsonReport through the console's pointer. Afterwards the kept text is
 * cut into lines, sorted by prefix into warnings and errors, and passed to JsonReport::Text with
 * the exit status.
 */
#include "cli/json_report.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "cli/json.h"

namespace kelvora::cli {

namespace {

constexpr std::string_view ERROR_PREFIX = "kelvora-cli: ";
// Begins with ERROR_PREFIX as well, so a line has to be tested against this one first.
constexpr std::string_view WARNING_PREFIX = "kelvora-cli: warning: ";

// What a command writes to standard error, passed on as it comes and kept.
struct TeeTarget {
  std::FILE* stream;
  std::string kept;
};

ssize_t WriteBoth(void* cookie, const char* data, std::size_t size) {
  auto& tee = *static_cast<TeeTarget*>(cookie);
  tee.kept.append(data, size);
  return static_cast<ssize_t>(std::fwrite(data, 1, size, tee.stream));
}

ssize_t WriteNowhere(void* /*cookie*/, const char* /*data*/, std::size_t size) {
  // Claiming the full size makes stdio take the text as written; a smaller count would count as a
  // write error.
  return static_cast<ssize_t>(size);
}

void JsonStrings(JsonWriter& json, const std::vector<std::string>& texts) {
  json.BeginArray();
  for (const std::string& text : texts) {
    json.String(text);
  }
  json.EndArray();
}

}  // namespace

void JsonReport::Add(std::string key, std::string json) {
  for (auto& [name, value] : m_members) {
    // A repeated key keeps its first position and only changes its value, so m_members holds each
    // key once.
    if (name == key) {
      value = std::move(json);
      return;
    }
  }
  m_members.emplace_back(std::move(key), std::move(json));
}

std::string JsonReport::Text(int status, const std::vector<std::string>& warnings,
                             const std::vector<std::string>& errors) const {
  std::string outcome = m_outcome;
  // The exit status outranks the outcome the command set: 130, the usual status after SIGINT (128
  // + 2), gives "interrupted" even if another outcome was told.
  if (status == EXIT_USAGE) {
    outcome = "usage";
  } else if (status > 128) {
    outcome = "interrupted";
  } else if (outcome.empty()) {
    outcome = status == EXIT_DONE ? "done" : "failed";
  }
  JsonWriter json;
  json.BeginObject();
  json.Key("version");
  json.Number(JSON_REPORT_VERSION);
  json.Key("command");
  json.String(m_command);
  json.Key("outcome");
  json.String(outcome);
  for (const auto& [key, value] : m_members) {
    json.Key(key);
    json.Raw(value);
  }
  json.Key("warnings");
  JsonStrings(json, warnings);
  json.Key("errors");
  JsonStrings(json, errors);
  json.EndObject();
  return json.Text();
}

int RunWithJsonReport(const std::string& command, const Console& console,
                      const std::function<int(const Console&)>& run) {
  TeeTarget tee{console.err, {}};
  // No close function is given, so closing err leaves console.err open. The cookie is the local
  // tee, which must outlive the stream.
  std::FILE* const err = ::fopencookie(&tee, "w", {nullptr, WriteBoth, nullptr, nullptr});
  std::FILE* const out = ::fopencookie(nullptr, "w", {nullptr, WriteNowhere, nullptr, nullptr});
  if (err == nullptr || out == nullptr) {
    PrintError(console.err, "", "--json: " + SystemReason(errno));
    return EXIT_FAILED;
  }
  std::setvbuf(err, nullptr, _IONBF, 0);  // a progress bar is drawn as it comes
  JsonReport report(command);
  Console held = console;
  held.out = out;
  held.err = err;
  held.quiet = true;  // the report says what the success message would
  held.report = &report;
  const int status = run(held);
  std::fclose(err);
  std::fclose(out);

  std::vector<std::string> warnings;
  std::vector<std::string> errors;
  for (std::size_t at = 0; at < tee.kept.size();) {
    // Without a last newline find gives npos, and the minimum turns that into the end of the text.
    const std::size_t end = std::min(tee.kept.find('\n', at), tee.kept.size());
    std::string_view line = std::string_view(tee.kept).substr(at, end - at);
    at = end + 1;
    // A progress bar redraws its line after a carriage return; a message starts a line.
    if (line.starts_with(WARNING_PREFIX)) {
      warnings.emplace_back(line.substr(WARNING_PREFIX.size()));
    } else if (line.starts_with(ERROR_PREFIX)) {
      errors.emplace_back(line.substr(ERROR_PREFIX.size()));
    }
  }
  std::fprintf(console.out, "%s\n", report.Text(status, warnings, errors).c_str());
  return status;
}

}  // namespace kelvora::cli
