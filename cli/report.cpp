/*
 * Turns a set that was found, or a lookup that failed, into report text: aligned lines for people
 * or one JSON object for scripts. Both forms read the same FoundSet and share the helper that
 * decides whether the rebuilt size is known, so they agree on it. The functions return their text
 * and leave the printing to the caller.
 */
#include "cli/report.h"

#include "cli/json.h"
#include "cli/json_report.h"
#include "cli/messages.h"

namespace kelvora::cli {

namespace {

std::uint64_t PresentSize(const FoundSet& set) {
  return SumPresentSizes(set.files);
}

// The size of the rebuilt file, known only when every file is there.
std::optional<std::uint64_t> KnownRebuiltSize(const FoundSet& set) {
  // A part of the wrong size also makes the result unknown: the sizes could still be added up, but
  // the sum would not be that of the original file.
  if (set.missingCount != 0 || set.files.empty() || set.wrongSizedPart) {
    return std::nullopt;
  }
  return RebuiltSize(set);
}

const char* OutcomeText(const FoundSet& set) {
  // Missing files come first: a set that also has a part of the wrong size is still
  // "parts-missing".
  if (set.missingCount != 0) {
    return "parts-missing";
  }
  return set.wrongSizedPart ? "part-wrong-size" : "complete";
}

std::string Line(const char* label, const std::string& value) {
  std::string line = label;
  // Pads the label so the values line up. "Stored extension:" has 17 characters and just fits with
  // its space; a label longer than 18 would be cut.
  line.resize(18, ' ');
  return line + value + "\n";
}

// The raw stored extension up to its first zero byte.
std::string StoredExtensionBytes(const StoredExtension& extension) {
  // The zero byte is optional: a field filled to its end is taken whole.
  std::string text;
  for (const char c : extension) {
    if (c == '\0') {
      break;
    }
    text += c;
  }
  return text;
}

}  // namespace

const char* KindJsonName(SetKind kind) {
  // Scripts compare these words, so they are kept apart from KindText, whose wording can change
  // freely.
  switch (kind) {
    case SetKind::Kelvora:
      return "kelvora";
    case SetKind::Numbered:
      return "numbered";
    case SetKind::Alphabetic:
      return "gnu-split";
  }
  return "";
}

std::string ExtensionText(const StoredExtension& extension) {
  std::string text;
  for (const char c : StoredExtensionBytes(extension)) {
    // Without the cast, bytes above 0x7F could be negative and count as control characters. As it
    // is, UTF-8 text passes unchanged, while an escape byte is written as \x1B and cannot act on
    // the terminal.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    } else {
      text += c;
    }
  }
  return text.empty() ? "(none)" : text;
}

std::string InfoText(const FoundSet& set) {
  const bool kelvora = set.kind == SetKind::Kelvora;
  const std::size_t count = set.files.size();
  std::string text = Line("Set:", KindText(set.kind));
  text += Line(kelvora ? "Head part:" : "First piece:",
               set.files.empty() ? "" : Quote(set.files[0].path));
  if (kelvora) {
    text += Line("Stored extension:", ExtensionText(set.inspection.storedExtension));
    text += Line("Part count:", std::to_string(set.inspection.partCount));
  }
  text += Line("Rebuilt file:", set.rebuiltName ? Quote(*set.rebuiltName)
                                                : "(not stored; give it to join with --output)");
  if (!set.files.empty()) {
    text += Line("Part size:", ExactSize(set.files[0].size));
  }
  const std::optional<std::uint64_t> rebuilt = KnownRebuiltSize(set);
  // A wrong size is named before missing parts here, the reverse of OutcomeText, because finding
  // the missing parts would not make the size known.
  text += Line("Rebuilt size:", rebuilt              ? ExactSize(*rebuilt)
                                : set.wrongSizedPart ? "unknown: the set is damaged"
                                                     : "unknown while parts are missing");
  // The list holds the missing files too, so those present are the difference: 5 listed with 2
  // missing gives "3 of 5".
  std::string found = std::to_string(count - static_cast<std::size_t>(set.missingCount)) + " of " +
                      std::to_string(count);
  // Only a Kelvora head part stores a part count; for pieces the count comes from the files
  // themselves.
  if (!kelvora) {
    found += " (a piece missing at the end cannot be seen)";
  }
  text += Line("Files found:", found);
  for (const SetFile& file : set.files) {
    text += (file.present ? "  present  " : "  missing  ") + Quote(file.path);
    text += file.present ? "  " + ExactSize(file.size) + "\n" : "\n";
  }
  return text;
}

// Builds the object key by key; each key must be followed at once by its value. Fields that do not
// apply are still written, through the Optional calls, so the set of keys is the same for every
// kind.
std::string InfoJson(const FoundSet& set) {
  JsonWriter json;
  json.BeginObject();
  json.Key("version");
  json.Number(JSON_REPORT_VERSION);
  json.Key("kind");
  json.String(KindJsonName(set.kind));
  json.Key("head");
  json.String(set.files.empty() ? "" : set.files[0].path);
  json.Key("extension");
  // Only Kelvora sets store an extension. It is passed without the \xNN escapes of ExtensionText,
  // so a script does not get text meant for display.
  json.OptionalString(
      set.kind == SetKind::Kelvora
          ? std::optional<std::string>(StoredExtensionBytes(set.inspection.storedExtension))
          : std::nullopt);
  json.Key("part_count");
  // The number of files listed, missing ones included, not the count stored in the head part that
  // InfoText shows.
  json.Number(set.files.size());
  json.Key("rebuilt_name");
  json.OptionalString(set.rebuiltName);
  json.Key("part_size");
  json.Number(set.files.empty() ? 0 : set.files[0].size);
  json.Key("present_size");
  json.Number(PresentSize(set));
  json.Key("rebuilt_size");
  json.OptionalNumber(KnownRebuiltSize(set));
  json.Key("present_count");
  json.Number(set.files.size() - static_cast<std::size_t>(set.missingCount));
  json.Key("missing_count");
  json.Number(static_cast<std::uint64_t>(set.missingCount));
  json.Key("parts");
  json.BeginArray();
  for (const SetFile& file : set.files) {
    json.BeginObject();
    json.Key("name");
    json.String(file.path);
    json.Key("present");
    json.Bool(file.present);
    json.Key("size");
    // A missing file has no size rather than 0, which would look like an empty file.
    json.OptionalNumber(file.present ? std::optional<std::uint64_t>(file.size) : std::nullopt);
    json.EndObject();
  }
  json.EndArray();
  json.Key("outcome");
  json.String(OutcomeText(set));
  json.EndObject();
  return json.Text();
}

std::string LookupFailureJson(const std::string& path, const SetLookup& lookup) {
  JsonWriter json;
  json.BeginObject();
  json.Key("version");
  json.Number(JSON_REPORT_VERSION);
  json.Key("path");
  json.String(path);
  json.Key("outcome");
  // The remaining failures share "not-a-set"; the error text below tells them apart.
  json.String(lookup.failure == LookupFailure::NotOpened      ? "not-opened"
              : lookup.failure == LookupFailure::NoHeadPart   ? "no-head-part"
              : lookup.failure == LookupFailure::UnsignedHead ? "unsigned-head-part"
                                                              : "not-a-set");
  json.Key("error");
  json.String(LookupReason(path, lookup));
  json.EndObject();
  return json.Text();
}

}  // namespace kelvora::cli
