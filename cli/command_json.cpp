/*
 * Fills a JsonReport with the outcome and fields of a finished split, join, verify or repair. Each
 * public function sets one outcome word and adds its fields in a fixed order; nested arrays and
 * objects are first built as text by a JsonWriter and then added whole. Verify and repair share
 * the handling of an unusable checksum file and the list of checked files. Fields without a value
 * are still added, as null or empty, so a reader finds the same keys whatever the outcome.
 */
#include "cli/command_json.h"

#include "cli/json.h"
#include "cli/report.h"

namespace kelvora::cli {

namespace {

// JsonReport::Add is given text that is already JSON, so a plain string has to be quoted here
// first, while the literal null is passed as it is.
std::string StringJson(const std::string& text) {
  return JsonString(text);
}

// A string, or null when it is empty.
std::string NameOrNull(const std::string& name) {
  return name.empty() ? std::string("null") : JsonString(name);
}

std::string NumberJson(std::uint64_t value) {
  return std::to_string(value);
}

std::string BoolJson(bool value) {
  return value ? "true" : "false";
}

std::string NamesJson(const std::vector<std::string>& names) {
  JsonWriter json;
  json.BeginArray();
  for (const std::string& name : names) {
    json.String(name);
  }
  json.EndArray();
  return json.Text();
}

const char* StateJson(FileState state) {
  // There is no default, so a compiler can warn when a new state lacks its word. The return after
  // the switch only serves a value outside the enum.
  switch (state) {
    case FileState::Good:
      return "ok";
    case FileState::Damaged:
      return "damaged";
    case FileState::Missing:
      return "missing";
  }
  return "";
}

const char* JoinOutcomeJson(JoinOutcome outcome) {
  switch (outcome) {
    case JoinOutcome::Joined:
      return "joined";
    case JoinOutcome::NotASet:
      return "not-a-set";
    case JoinOutcome::PartsMissing:
      return "parts-missing";
    // Several causes share one word here: a reader of the report learns that the content could not
    // be vouched for, but not which check failed.
    case JoinOutcome::PartWrongSize:
    case JoinOutcome::PartDamaged:
    case JoinOutcome::RebuiltDiffers:
    case JoinOutcome::Unverified:
    case JoinOutcome::ChecksumFileDamaged:
    case JoinOutcome::BadSignature:
      return "damaged";
    case JoinOutcome::OutputExists:
      return "output-exists";
    // Outcomes not listed above fall in here, so a new one reads as "failed" until it is given its
    // own case.
    default:
      return "failed";
  }
}

const char* RepairOutcomeJson(RepairOutcome outcome) {
  switch (outcome) {
    case RepairOutcome::NothingToRepair:
      return "nothing-to-repair";
    case RepairOutcome::Repaired:
      return "repaired";
    case RepairOutcome::TooManyLost:
      return "too-many-lost";
    default:
      return "failed";
  }
}

// The checksum file's name and, when it cannot be used, the outcome that says so; false when it
// can.
bool ReportUnusableChecksums(JsonReport& report, const LoadedChecksums& loaded) {
  // The path is added in every state. When the file is usable no outcome is set, so the caller
  // must set one after getting false.
  report.Add("checksum_file", StringJson(loaded.path));
  switch (loaded.state) {
    case ChecksumFileState::Loaded:
      return false;
    case ChecksumFileState::NotFound:
      report.SetOutcome("no-checksum-file");
      return true;
    case ChecksumFileState::Damaged:
      report.SetOutcome("checksum-file-damaged");
      return true;
    case ChecksumFileState::Unreadable:
      report.SetOutcome("checksum-file-unreadable");
      return true;
    case ChecksumFileState::Link:
      report.SetOutcome("checksum-file-link");
      return true;
  }
  // Reached only by a value outside the enum, which counts as unusable.
  return true;
}

// files, lost_count and recovery_count of a verification.
void ReportCheckedFiles(JsonReport& report, const SetVerification& verification) {
  JsonWriter files;
  files.BeginArray();
  // Goes through the two lists by pointer, so that the address of the current one tells the role:
  // set files are "part", the others "recovery".
  for (const auto* group : {&verification.setFiles, &verification.recoveryParts}) {
    for (const CheckedFile& file : *group) {
      files.BeginObject();
      files.Key("name");
      files.String(file.path);
      files.Key("role");
      files.String(group == &verification.setFiles ? "part" : "recovery");
      files.Key("state");
      files.String(StateJson(file.state));
      files.Key("damaged_blocks");
      // A block count is given only for a file that is not good and when the verification has a
      // record; otherwise the key is there without a number, which differs from a count of 0.
      files.OptionalNumber(verification.record && file.state != FileState::Good
                               ? std::optional<std::uint64_t>(file.DamagedBlockCount())
                               : std::nullopt);
      files.EndObject();
    }
  }
  files.EndArray();
  report.Add("files", files.Text());
  report.Add("lost_count", NumberJson(static_cast<std::uint64_t>(verification.lostCount)));
  report.Add("recovery_count",
             NumberJson(static_cast<std::uint64_t>(verification.recoveryParts.size())));
}

}  // namespace

void ReportSplit(JsonReport& report, const WrittenSet& written) {
  report.SetOutcome("written");
  report.Add("source", StringJson(written.source));
  report.Add("layout", StringJson(written.pieces ? "numbered" : "kelvora"));
  JsonWriter files;
  files.BeginArray();
  for (const WrittenFile& file : written.files) {
    files.BeginObject();
    files.Key("name");
    files.String(file.name);
    files.Key("size");
    // The size is optional, so a file can be listed without one.
    files.OptionalNumber(file.size);
    files.EndObject();
  }
  files.EndArray();
  report.Add("files", files.Text());
  report.Add("source_size", NumberJson(written.sourceSize));
  report.Add("recovery_parts", NamesJson(written.recoveryParts));
  report.Add("checksum_file", NameOrNull(written.checksumFile));
}

void ReportJoin(JsonReport& report, const SetJoinResult& result) {
  report.SetOutcome(JoinOutcomeJson(result.outcome));
  const std::optional<FoundSet>& set = result.lookup.set;
  report.Add("kind", set ? StringJson(KindJsonName(set->kind)) : std::string("null"));
  JsonWriter files;
  files.BeginArray();
  // Without a set the loop runs over an empty list and the report gets an empty array. The
  // conditional yields a temporary vector, which the range-for keeps alive until the loop ends.
  for (const SetFile& file : set ? set->files : std::vector<SetFile>{}) {
    files.BeginObject();
    files.Key("name");
    files.String(file.path);
    files.Key("present");
    files.Bool(file.present);
    files.EndObject();
  }
  files.EndArray();
  report.Add("files", files.Text());
  const bool joined = result.outcome == JoinOutcome::Joined;
  report.Add("output", NameOrNull(result.outputPath));
  // The size is given only after a successful join; for any other outcome it is null, not 0.
  report.Add("size", joined ? NumberJson(result.size) : std::string("null"));
  report.Add("checksum_file", NameOrNull(result.checksumPath));
  // Three answers are possible: null when there is no checksum path, false when the rebuilt file
  // was flagged as unlisted, true otherwise.
  report.Add("rebuilt_line",
             result.checksumPath.empty() ? std::string("null") : BoolJson(!result.rebuiltUnlisted));
}

void ReportVerify(JsonReport& report, const SetCheck& check) {
  // Without a checksum file to use, the fields are there, empty.
  const bool usable = !ReportUnusableChecksums(report, check.loaded);
  // Being a named object, this lets the conditional below bind a reference to either operand
  // without copying a verification. It is const and default-constructed, so its lists of files are
  // empty.
  static const SetVerification NOTHING_VERIFIED;
  const SetVerification& verification = usable ? check.verification : NOTHING_VERIFIED;
  // With an unusable checksum file the outcome is already set, and setting it here would replace
  // the reason.
  if (usable) {
    report.SetOutcome(verification.SetIsWhole() ? "verified" : "damaged");
  }
  ReportCheckedFiles(report, verification);
  if (verification.source.path.empty()) {
    report.Add("source", "null");
  } else {
    JsonWriter source;
    source.BeginObject();
    source.Key("name");
    source.String(verification.source.path);
    source.Key("state");
    source.String(StateJson(verification.source.state));
    source.EndObject();
    report.Add("source", source.Text());
  }
  report.Add("checksum_file_stale", BoolJson(verification.ChecksumFileIsStale()));
  // A whole set counts as repairable too. The usable test comes first because an empty
  // verification says nothing about the files.
  report.Add("repairable",
             BoolJson(usable && (verification.SetIsWhole() || verification.Repairable())));
}

void ReportRepair(JsonReport& report, const SetRepair& repaired) {
  const RepairResult& result = repaired.repair;
  // The repair's own outcome is used only when the checksum file could be loaded; otherwise the
  // outcome names what was wrong with that file. The fields below are added in both cases.
  if (!ReportUnusableChecksums(report, repaired.loaded)) {
    report.SetOutcome(RepairOutcomeJson(result.outcome));
  }
  report.Add("rebuilt", NamesJson(result.rebuilt));
  report.Add("checksum_rewritten", BoolJson(result.checksumFileWritten));
  ReportCheckedFiles(report, repaired.verification);
}

}  // namespace kelvora::cli
