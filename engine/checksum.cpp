/*
 * Writes and reads the text of a set's checksum file and derives the names of the files that go
 * with the set. The text can be made at once by FormatChecksumFile or piecemeal by the opening,
 * line, figures and closing functions; ParseChecksumFile takes both, as it knows figures by their
 * key and files by their order: set files, recovery parts, source. The last line holds a digest of
 * all text before it and is checked before anything else is read. Writer and reader share the
 * constants and the name escaping, so a change to one side must be matched on the other.
 */
#include "engine/checksum.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "engine/file_io.h"
#include "engine/partset.h"
#include "engine/shell_quote.h"
#include "engine/path_names.h"

namespace kelvora {

namespace {

// Both headings also serve as marks: HasChecksumFileHeading looks for either, and
// ParseChecksumFile takes a text for numbered pieces only if it starts with PIECES_HEADING.
// Rewording one would make files already written unrecognised.
constexpr std::string_view HEADING =
    "# Kelvora part set; check it with: sha256sum -c --ignore-missing ";
constexpr std::string_view PIECES_HEADING =
    "# Kelvora numbered pieces; check it with: sha256sum -c --ignore-missing ";
// sha256sum skips lines that start with '#', so the figures do not disturb its check. No key is
// the start of another, so the order in which the parser tries them does not matter.
constexpr std::string_view PART_SIZE_KEY = "# part size: ";
constexpr std::string_view PART_COUNT_KEY = "# part count: ";
constexpr std::string_view RECOVERY_COUNT_KEY = "# recovery parts: ";
constexpr std::string_view ORIGINAL_NAME_KEY = "# original file: ";
constexpr std::string_view ORIGINAL_SIZE_KEY = "# original size: ";
constexpr std::string_view SELF_DIGEST_KEY = "# sha256 of the lines above: ";

// A name as sha256sum writes it: backslash, newline and carriage return escaped; `escaped` says
// whether the line must start with a backslash.
std::string EscapeName(const std::string& name, bool& escaped) {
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

// Undoes EscapeName. A backslash at the very end, or before any character but a backslash, n or r,
// gives nothing, as EscapeName writes no such text.
std::optional<std::string> UnescapeName(std::string_view text) {
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      name += text[i];
      continue;
    }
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
  const bool escaped = !text.empty() && text.front() == '\\';
  if (escaped) {
    text.remove_prefix(1);
  }
  // 67 is 64 hex digits, two spaces and at least one character of name. The leading backslash is
  // removed before this, or every position would be off by one.
  if (text.size() < 67 || text.substr(64, 2) != "  ") {
    return std::nullopt;
  }
  const std::optional<Digest> digest = ParseDigest(text.substr(0, 64));
  std::optional<std::string> name =
      escaped ? UnescapeName(text.substr(66)) : std::string(text.substr(66));
  if (!digest || !name || name->find('/') != std::string::npos || *name == "." || *name == "..") {
    return std::nullopt;
  }
  return ChecksumLine{*digest, std::move(*name)};
}

// The whole text must be digits that fit the type: "12 " fails for the character left over, and
// "4294967296" fails as a 32-bit number.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// The value after `key` when `line` starts with it.
std::optional<std::string_view> ValueOf(std::string_view line, std::string_view key) {
  // For a line shorter than the key, substr gives just the line, which cannot match. The view
  // returned points into the caller's text.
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

}  // namespace

// A name of a, backslash, b is written with its backslash doubled, and the whole line starts with
// one more backslash, which tells the reader to unescape.
std::string FormatChecksumLine(const ChecksumLine& line) {
  bool escaped = false;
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

std::string FormatChecksumOpening(bool numberedPieces, const std::string& checksumFileName) {
  // Quoted for the shell, so the command can be pasted back whatever the name holds.
  return std::string(numberedPieces ? PIECES_HEADING : HEADING) +
         ShellQuote(checksumFileName, true) + "\n";
}

std::string FormatChecksumFigures(const SetChecksums& checksums, std::uint64_t setFileCount,
                                  std::uint64_t recoveryCount) {
  // The flag is ignored here: a figure line has no room for the leading backslash, so
  // ParseChecksumFile unescapes the original name in every case.
  bool escaped = false;
  return std::string(PART_SIZE_KEY) + std::to_string(checksums.partSize) + "\n" +
         std::string(PART_COUNT_KEY) + std::to_string(setFileCount) + "\n" +
         std::string(RECOVERY_COUNT_KEY) + std::to_string(recoveryCount) + "\n" +
         std::string(ORIGINAL_NAME_KEY) + EscapeName(checksums.source.name, escaped) + "\n" +
         std::string(ORIGINAL_SIZE_KEY) + std::to_string(checksums.sourceSize) + "\n";
}

std::string FormatChecksumClosing(const Digest& textDigest) {
  return std::string(SELF_DIGEST_KEY) + DigestText(textDigest) + "\n";
}

std::string FormatChecksumFile(const SetChecksums& checksums) {
  bool escaped = false;
  std::string text;
  // Quoted for the shell, so the command can be pasted back whatever the name holds.
  if (checksums.numberedPieces) {
    text += PIECES_HEADING;
    text += ShellQuote(MakePieceChecksumFileName(checksums.source.name), true);
  } else {
    // Without set files "set" is used, so that setFiles[0] is not read from an empty list.
    // ParseChecksumFile refuses a part count of 0.
    text += HEADING;
    text += ShellQuote(MakeChecksumFileName(checksums.setFiles.empty() ? std::string("set")
                                                                       : checksums.setFiles[0].name),
                       true);
  }
  text += '\n';
  text += std::string(PART_SIZE_KEY) + std::to_string(checksums.partSize) + "\n";
  text += std::string(PART_COUNT_KEY) + std::to_string(checksums.setFiles.size()) + "\n";
  text += std::string(RECOVERY_COUNT_KEY) + std::to_string(checksums.recoveryParts.size()) + "\n";
  text += std::string(ORIGINAL_NAME_KEY) + EscapeName(checksums.source.name, escaped) + "\n";
  text += std::string(ORIGINAL_SIZE_KEY) + std::to_string(checksums.sourceSize) + "\n";
  for (const ChecksumLine& line : checksums.setFiles) {
    text += FormatChecksumLine(line);
  }
  for (const ChecksumLine& line : checksums.recoveryParts) {
    text += FormatChecksumLine(line);
  }
  text += FormatChecksumLine(checksums.source);
  // The right side is worked out before anything is appended, so the digest covers the lines
  // above, with the last newline, and not this one.
  text += std::string(SELF_DIGEST_KEY) + DigestText(DigestOf(text)) + "\n";
  return text;
}

bool IsSha256sumText(std::string_view text) {
  if (text.empty() || text.back() != '\n') {
    return false;
  }
  // The text is known to end in a newline, so find succeeds for each line and end + 1 cannot run
  // past the text.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end - start);
    if (line.size() < 67 || !ParseDigest(line.substr(0, 64)) ||
        (line.substr(64, 2) != "  " && line.substr(64, 2) != " *")) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

bool HasChecksumFileHeading(std::string_view text) {
  return text.substr(0, HEADING.size()) == HEADING ||
         text.substr(0, PIECES_HEADING.size()) == PIECES_HEADING;
}

std::optional<SetChecksums> ParseChecksumFile(std::string_view text) {
  // The last line vouches for every byte before it.
  if (text.empty() || text.back() != '\n') {
    return std::nullopt;
  }
  // Looks for the newline before the final one: in "a\nb\n" the search starts at index 2, finds 1,
  // and the last line starts at 2. With one line only, npos + 1 wraps to 0.
  const std::size_t lastStart = text.rfind('\n', text.size() - 2) + 1;
  const std::optional<std::string_view> selfDigest =
      ValueOf(text.substr(lastStart, text.size() - 1 - lastStart), SELF_DIGEST_KEY);
  if (!selfDigest || ParseDigest(*selfDigest) != DigestOf(text.substr(0, lastStart))) {
    return std::nullopt;
  }

  SetChecksums checksums;
  checksums.numberedPieces = text.substr(0, PIECES_HEADING.size()) == PIECES_HEADING;
  // Optionals tell a missing figure from a 0. If a figure appears twice, the later one counts.
  std::optional<std::uint64_t> partSize;
  std::optional<std::uint32_t> partCount;
  std::optional<std::uint32_t> recoveryCount;
  std::optional<std::uint64_t> sourceSize;
  std::optional<std::string> originalName;
  std::vector<ChecksumLine> lines;
  std::size_t at = 0;
  while (at < lastStart) {
    const std::size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // An empty line goes to ParseChecksumLine too and makes the whole text invalid, while a '#'
    // line with no known key, such as the heading, is passed over.
    if (line.empty() || line.front() != '#') {
      std::optional<ChecksumLine> parsed = ParseChecksumLine(line);
      if (!parsed) {
        return std::nullopt;
      }
      lines.push_back(std::move(*parsed));
    } else if (const auto value = ValueOf(line, PART_SIZE_KEY)) {
      partSize = ParseNumber<std::uint64_t>(*value);
    } else if (const auto count = ValueOf(line, PART_COUNT_KEY)) {
      partCount = ParseNumber<std::uint32_t>(*count);
    } else if (const auto recovery = ValueOf(line, RECOVERY_COUNT_KEY)) {
      recoveryCount = ParseNumber<std::uint32_t>(*recovery);
    } else if (const auto size = ValueOf(line, ORIGINAL_SIZE_KEY)) {
      sourceSize = ParseNumber<std::uint64_t>(*size);
    } else if (const auto name = ValueOf(line, ORIGINAL_NAME_KEY)) {
      originalName = UnescapeName(*name);
    }
  }
  // A part set's figures are 32-bit and it has at most MAX_PARTS files; recovery parts are one
  // shard of a 32-bit size each.
  const bool partSetFits = partCount && (checksums.numberedPieces || *partCount <= MAX_PARTS);
  // The tests for missing figures come first, so the later ones may read the values. The sum is
  // made in size_t so that it cannot wrap at 32 bits; 3 parts and 2 recovery parts need 6 lines,
  // the sixth for the source.
  if (!partSize || !partCount || !recoveryCount || !sourceSize || !originalName ||
      !partSetFits || *partCount == 0 ||
      lines.size() != std::size_t{*partCount} + *recoveryCount + 1 ||
      (*partSize > UINT32_MAX && (!checksums.numberedPieces || *recoveryCount > 0)) ||
      static_cast<int>(*recoveryCount) > MaxRecoveryParts(static_cast<int>(*partCount)) ||
      lines.back().name != *originalName) {
    return std::nullopt;
  }
  checksums.partSize = *partSize;
  checksums.sourceSize = *sourceSize;
  // Cuts the lines by position; with 3 parts and 2 recovery parts, indexes 0 to 2 are set files, 3
  // and 4 recovery parts, and 5 the source.
  checksums.setFiles.assign(lines.begin(), lines.begin() + *partCount);
  checksums.recoveryParts.assign(lines.begin() + *partCount, lines.end() - 1);
  checksums.source = lines.back();
  return checksums;
}

std::string MakeChecksumFileName(const std::string& setFilePath) {
  // Goes through the name of part 1 so that the cut falls where part names are cut: report.dlv
  // gives report.d01, then "report.", then report.sha256.
  std::string name = MakeContinuationPartName(setFilePath, 1);
  name.resize(name.size() - 3);
  return name + "sha256";
}

std::string MakePieceChecksumFileName(const std::string& sourcePath) {
  return sourcePath + ".sha256";
}

std::string MakePieceRecoveryPartName(const std::string& sourcePath, int index) {
  // Pads to two digits: index 7 gives .r07 and 12 gives .r12.
  return sourcePath + (index < 10 ? ".r0" : ".r") + std::to_string(index);
}

std::string MakeRecoveryPartName(const std::string& setFilePath, int index) {
  std::string name = MakeContinuationPartName(setFilePath, index);
  // Turns report.d01 into report.r01. The letter is third from the end only while the index has
  // two digits, which MAX_RECOVERY_NAMES ensures for counts within MaxRecoveryParts.
  name[name.size() - 3] = 'r';
  return name;
}

int MaxRecoveryParts(int partCount) {
  // With 255 shards in all, 100 files allow 99 recovery parts, 250 allow 5, and 300 allow 0 rather
  // than a negative count.
  return std::max(0, std::min(MAX_RECOVERY_NAMES, MAX_SHARDS - partCount));
}

}  // namespace kelvora
