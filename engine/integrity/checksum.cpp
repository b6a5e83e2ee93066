/*
 * Writes and reads the text of a set's checksum file, in a plain form and in a recorded form that
 * adds '#' lines and a digest of the text itself. ParseChecksumFile picks the form by the heading;
 * both ways then read the lines strictly and leave it to PlaceChecksumLines to sort them into set
 * files, recovery parts and source. The recorded form is checked against its own digest first and
 * against its figures last, so one bad line or a single disagreement refuses the whole text.
 * Writer and reader share the key constants and the escaping rules, and must change together.
 */
#include "engine/integrity/checksum.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "engine/format/partset.h"
#include "engine/format/path_names.h"
#include "engine/format/shell_quote.h"
#include "engine/integrity/checksum_names.h"

namespace kelvora {

namespace {

// The recorded form's heading and '#' lines.
constexpr std::string_view HEADING =
    "# Kelvora part set; check it with: sha256sum -c --ignore-missing ";
// ParseChecksumFile recognises the recorded form by this prefix or HEADING, so a file written with
// other wording would be read as plain lines.
constexpr std::string_view PIECES_HEADING =
    "# Kelvora numbered pieces; check it with: sha256sum -c --ignore-missing ";
constexpr std::string_view PART_SIZE_KEY = "# part size: ";
constexpr std::string_view PART_COUNT_KEY = "# part count: ";
constexpr std::string_view RECOVERY_COUNT_KEY = "# recovery parts: ";
constexpr std::string_view ORIGINAL_NAME_KEY = "# original file: ";
constexpr std::string_view ORIGINAL_SIZE_KEY = "# original size: ";
constexpr std::string_view SELF_DIGEST_KEY = "# sha256 of the lines above: ";

// A name as sha256sum writes it: backslash, newline and carriage return escaped; `escaped` says
// whether the line must start with a backslash.
std::string EscapeName(const std::string& name, bool& escaped) {
  // Escaping line breaks keeps a name on one line, which the line-by-line readers depend on.
  std::string text;
  escaped = false;
  for (const char c : name) {
    switch (c) {
      case '\\':
        text += "\\\\";
        escaped = true;
        break;
      case '\n':
        text += "\\n";
        escaped = true;
        break;
      case '\r':
        text += "\\r";
        escaped = true;
        break;
      default:
        text += c;
    }
  }
  return text;
}

std::optional<std::string> UnescapeName(std::string_view text) {
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      name += text[i];
      continue;
    }
    // The character after a backslash is consumed with it, so an escaped backslash followed by 'n'
    // gives a backslash and an 'n', not a newline. A backslash at the very end has no partner and
    // is refused.
    if (++i == text.size()) {
      return std::nullopt;
    }
    switch (text[i]) {
      case '\\':
        name += '\\';
        break;
      case 'n':
        name += '\n';
        break;
      case 'r':
        name += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return name;
}

// Reads "<digest>  <name>"; nothing for any other line, or a name that leaves the folder.
std::optional<ChecksumLine> ParseChecksumLine(std::string_view text) {
  // The leading backslash belongs to the line, not to the digest; once it is removed, the fixed
  // offsets below hold for both kinds of line.
  const bool escaped = !text.empty() && text.front() == '\\';
  if (escaped) {
    text.remove_prefix(1);
  }
  // 67 is 64 digits, two spaces and a name of at least one character; checking it first keeps the
  // substr calls below in range.
  if (text.size() < 67 || text.substr(64, 2) != "  ") {
    return std::nullopt;
  }
  const std::optional<Digest> digest = ParseDigest(text.substr(0, 64));
  // Without the leading mark a backslash in the name is an ordinary character and is kept as it
  // stands.
  std::optional<std::string> name =
      escaped ? UnescapeName(text.substr(66)) : std::string(text.substr(66));
  // A name of a file in the checksum file's folder, and nothing more.
  if (!digest || !name || name->empty() ||
      name->find_first_of(std::string_view("/\0", 2)) != std::string::npos || *name == "." ||
      *name == "..") {
    return std::nullopt;
  }
  return ChecksumLine{*digest, std::move(*name)};
}

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text and fit the type: "12x" stops before the 'x' and is
  // refused, as is 4294967296 for a 32-bit count.
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// The value after `key` when `line` starts with it.
std::optional<std::string_view> ValueOf(std::string_view line, std::string_view key) {
  if (line.substr(0, key.size()) != key) {
    return std::nullopt;
  }
  return line.substr(key.size());
}

Digest DigestOf(std::string_view text) {
  Sha256 hash;
  hash.Update(text.data(), text.size());
  return hash.Finish();
}

// What the '#' lines of the recorded form hold.
struct RecordedFigures {
  bool numberedPieces = false;
  // A figure stays empty when its line is missing or its value cannot be read, which keeps both
  // cases apart from a recorded 0.
  std::optional<std::uint64_t> partSize;
  std::optional<std::uint32_t> partCount;
  std::optional<std::uint32_t> recoveryCount;
  std::optional<std::uint64_t> sourceSize;
  std::optional<std::string> originalName;
};

// Reads the recorded form: a heading, '#' lines with the set's figures, the lines of the files,
// and a last line with the digest of every byte before it.
std::optional<SetChecksums> ParseRecordedForm(std::string_view text,
                                              const std::string& checksumFileName) {
  // The search starts before the final newline, so it finds the one that ends the line before. For
  // "A\nB\n" (4 bytes) it finds index 1 and the last line starts at 2. With no earlier newline,
  // npos + 1 wraps to 0 and the whole text is the last line.
  const std::size_t lastStart = text.rfind('\n', text.size() - 2) + 1;
  const std::optional<std::string_view> selfDigest =
      ValueOf(text.substr(lastStart, text.size() - 1 - lastStart), SELF_DIGEST_KEY);
  // A digest that cannot be parsed is an empty optional, which equals no digest, so it fails here
  // too.
  if (!selfDigest || ParseDigest(*selfDigest) != DigestOf(text.substr(0, lastStart))) {
    return std::nullopt;
  }
  RecordedFigures figures;
  figures.numberedPieces = text.substr(0, PIECES_HEADING.size()) == PIECES_HEADING;
  std::vector<ChecksumLine> lines;
  std::size_t at = 0;
  while (at < lastStart) {
    // The digested part ends with a newline, so one is found for each line up to lastStart.
    const std::size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // An empty line goes to ParseChecksumLine and is refused. A '#' line with none of the keys,
    // such as the heading, is skipped, and when a key is repeated the last value counts.
    if (line.empty() || line.front() != '#') {
      std::optional<ChecksumLine> parsed = ParseChecksumLine(line);
      if (!parsed) {
        return std::nullopt;
      }
      lines.push_back(std::move(*parsed));
    } else if (const auto value = ValueOf(line, PART_SIZE_KEY)) {
      figures.partSize = ParseNumber<std::uint64_t>(*value);
    } else if (const auto count = ValueOf(line, PART_COUNT_KEY)) {
      figures.partCount = ParseNumber<std::uint32_t>(*count);
    } else if (const auto recovery = ValueOf(line, RECOVERY_COUNT_KEY)) {
      figures.recoveryCount = ParseNumber<std::uint32_t>(*recovery);
    } else if (const auto size = ValueOf(line, ORIGINAL_SIZE_KEY)) {
      figures.sourceSize = ParseNumber<std::uint64_t>(*size);
    } else if (const auto name = ValueOf(line, ORIGINAL_NAME_KEY)) {
      figures.originalName = UnescapeName(*name);
    }
  }
  // The places come from the names alone; the recorded counts, kind and original name must then
  // agree with them.
  std::optional<SetChecksums> checksums = PlaceChecksumLines(lines, checksumFileName);
  if (!checksums || !figures.partSize || !figures.partCount || !figures.recoveryCount ||
      !figures.sourceSize || !figures.originalName ||
      checksums->numberedPieces != figures.numberedPieces ||
      checksums->setFiles.size() != *figures.partCount ||
      checksums->recoveryParts.size() != *figures.recoveryCount ||
      checksums->source.name != *figures.originalName ||
      // Recovery parts are one shard of a 32-bit size each.
      (*figures.partSize > UINT32_MAX && (!figures.numberedPieces || *figures.recoveryCount > 0))) {
    return std::nullopt;
  }
  // The checksum lines carry no sizes, so these are filled in from the '#' lines, once everything
  // agrees.
  checksums->partSize = *figures.partSize;
  checksums->sourceSize = *figures.sourceSize;
  checksums->figuresRecorded = true;
  return checksums;
}

}  // namespace

std::string FormatChecksumLine(const ChecksumLine& line) {
  bool escaped = false;
  // The name is escaped before anything is written, because the mark it may call for stands ahead
  // of the digest.
  const std::string name = EscapeName(line.name, escaped);
  std::string text;
  if (escaped) {
    text += '\\';
  }
  text += DigestText(line.digest);
  text += "  ";
  text += name;
  text += '\n';
  return text;
}

std::string FormatChecksumFile(const SetChecksums& checksums) {
  std::string text;
  for (const ChecksumLine& line : checksums.setFiles) {
    text += FormatChecksumLine(line);
  }
  for (const ChecksumLine& line : checksums.recoveryParts) {
    text += FormatChecksumLine(line);
  }
  // A set read without a source line has an empty source, which would otherwise be written as a
  // line with no name.
  if (checksums.sourceListed) {
    text += FormatChecksumLine(checksums.source);
  }
  return text;
}

std::string FormatRecordedChecksumFile(const SetChecksums& checksums) {
  bool escaped = false;
  std::string text;
  // Quoted for the shell, so the command can be pasted back whatever the name holds.
  if (checksums.numberedPieces) {
    text += PIECES_HEADING;
    text += ShellQuote(MakePieceChecksumFileName(checksums.source.name), true);
  } else {
    text += HEADING;
    text +=
        ShellQuote(MakeChecksumFileName(checksums.setFiles.empty() ? std::string("set")
                                                                   : checksums.setFiles[0].name),
                   true);
  }
  text += '\n';
  text += std::string(PART_SIZE_KEY) + std::to_string(checksums.partSize) + "\n";
  text += std::string(PART_COUNT_KEY) + std::to_string(checksums.setFiles.size()) + "\n";
  text += std::string(RECOVERY_COUNT_KEY) + std::to_string(checksums.recoveryParts.size()) + "\n";
  // The flag is ignored: a '#' line has no leading mark, and the reader unescapes this value in
  // any case.
  text += std::string(ORIGINAL_NAME_KEY) + EscapeName(checksums.source.name, escaped) + "\n";
  text += std::string(ORIGINAL_SIZE_KEY) + std::to_string(checksums.sourceSize) + "\n";
  for (const ChecksumLine& line : checksums.setFiles) {
    text += FormatChecksumLine(line);
  }
  for (const ChecksumLine& line : checksums.recoveryParts) {
    text += FormatChecksumLine(line);
  }
  // Written whatever sourceListed says, since the reader compares the source's name with the
  // original name recorded above.
  text += FormatChecksumLine(checksums.source);
  // The digest is taken of the text before this line is appended, and the line must stay last,
  // where the reader looks for it.
  text += std::string(SELF_DIGEST_KEY) + DigestText(DigestOf(text)) + "\n";
  return text;
}

std::optional<SetChecksums> ParseChecksumFile(std::string_view text,
                                              const std::string& checksumFileName) {
  // A text cut off inside its last line is refused here, as a shortened name could still look like
  // a valid one. ParseRecordedForm also counts on the final newline.
  if (text.empty() || text.back() != '\n') {
    return std::nullopt;
  }
  if (text.substr(0, HEADING.size()) == HEADING ||
      text.substr(0, PIECES_HEADING.size()) == PIECES_HEADING) {
    return ParseRecordedForm(text, checksumFileName);
  }
  const std::optional<std::vector<ChecksumLine>> lines = ReadChecksumLines(text);
  if (!lines) {
    return std::nullopt;
  }
  return PlaceChecksumLines(*lines, checksumFileName);
}

std::optional<std::vector<ChecksumLine>> ReadChecksumLines(std::string_view text) {
  std::vector<ChecksumLine> lines;
  for (std::size_t at = 0; at < text.size();) {
    // When no newline is left, find gives npos and the line runs to the end of the text, so a last
    // line without one is accepted. An empty text gives an empty list, not nothing.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::optional<ChecksumLine> line = ParseChecksumLine(text.substr(at, end - at));
    if (!line) {
      return std::nullopt;
    }
    lines.push_back(std::move(*line));
    at = end + 1;
  }
  return lines;
}

}  // namespace kelvora
