#include "engine/integrity/checksum_names.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>

#include "engine/format/partset.h"
#include "engine/format/path_names.h"
#include "engine/format/piece_names.h"
#include "engine/format/recovery_limits.h"
#include "engine/format/set_names.h"

namespace kelvora {

namespace {

constexpr std::string_view PIECE_CHECKSUM_SUFFIX = ".sha256";
// More digits than any recovery part's number is written with.
constexpr std::size_t MAX_RECOVERY_DIGITS = 5;

// The lines of one reading, by the place each takes.
struct Places {
  std::map<std::uint64_t, ChecksumLine> setFiles;       // by number: a head part 0, pieces from 1
  std::map<std::uint64_t, ChecksumLine> recoveryParts;  // from 1
  std::vector<ChecksumLine> rest;                       // the source's, when there is one
};

// Puts `line` at `number`; false when another line is there.
bool Put(std::map<std::uint64_t, ChecksumLine>& places, std::uint64_t number,
         const ChecksumLine& line) {
  return places.emplace(number, line).second;
}

// The lines in order when their numbers run from `first` with no gap.
std::optional<std::vector<ChecksumLine>> InOrder(
    const std::map<std::uint64_t, ChecksumLine>& places, std::uint64_t first) {
  std::vector<ChecksumLine> lines;
  for (const auto& [number, line] : places) {
    if (number != first + lines.size()) {
      return std::nullopt;
    }
    lines.push_back(line);
  }
  return lines;
}

// The set the places describe, when they describe a whole one.
std::optional<SetChecksums> SetOf(const Places& places, bool numberedPieces,
                                  std::uint64_t firstNumber) {
  std::optional<std::vector<ChecksumLine>> setFiles = InOrder(places.setFiles, firstNumber);
  std::optional<std::vector<ChecksumLine>> recoveryParts = InOrder(places.recoveryParts, 1);
  // A part set has two files at least: a split cuts a source at a part size below its size.
  const std::size_t fewest = numberedPieces ? 1 : 2;
  if (!setFiles || !recoveryParts || places.rest.size() > 1 || setFiles->size() < fewest) {
    return std::nullopt;
  }
  const auto shardCount = static_cast<int>(
      std::min<std::size_t>(setFiles->size(), static_cast<std::size_t>(WIDE_CODE_MAX_SHARDS)));
  if (recoveryParts->size() > static_cast<std::size_t>(MaxRecoveryParts(shardCount))) {
    return std::nullopt;
  }
  SetChecksums checksums;
  checksums.numberedPieces = numberedPieces;
  checksums.setFiles = std::move(*setFiles);
  checksums.recoveryParts = std::move(*recoveryParts);
  checksums.sourceListed = !places.rest.empty();
  if (checksums.sourceListed) {
    checksums.source = places.rest.front();
  }
  checksums.figuresRecorded = false;
  return checksums;
}

enum class Kind { SetFile, RecoveryPart };

// The place of each name the part set of the head part `head` may have: its files by number (the
// head part 0), its recovery parts from 1.
std::unordered_map<std::string, std::pair<Kind, std::uint64_t>> PlacesOfPartSet(
    const std::string& head) {
  const SetNames names = NamesOfSet(head, static_cast<int>(MAX_PARTS), MAX_RECOVERY_NAMES);
  std::unordered_map<std::string, std::pair<Kind, std::uint64_t>> placeOf;
  placeOf[names.headPart] = {Kind::SetFile, 0};
  for (std::size_t i = 0; i < names.continuationParts.size(); ++i) {
    placeOf[names.continuationParts[i]] = {Kind::SetFile, i + 1};
  }
  for (std::size_t i = 0; i < names.recoveryParts.size(); ++i) {
    placeOf[names.recoveryParts[i]] = {Kind::RecoveryPart, i + 1};
  }
  return placeOf;
}

// The names of the lines that may be head parts of the set of the checksum file checksumFileName.
std::vector<std::string> HeadsAmong(const std::vector<ChecksumLine>& lines,
                                    const std::string& checksumFileName) {
  std::vector<std::string> heads;
  for (const ChecksumLine& line : lines) {
    if (HasHeadPartExtension(line.name) && MakeChecksumFileName(line.name) == checksumFileName) {
      heads.push_back(line.name);
    }
  }
  return heads;
}

// NAME.EXT for the checksum file of numbered pieces NAME.EXT.sha256; nothing for another name.
std::optional<std::string> PiecesSourceOf(std::string_view checksumFileName) {
  if (checksumFileName.size() <= PIECE_CHECKSUM_SUFFIX.size() ||
      !checksumFileName.ends_with(PIECE_CHECKSUM_SUFFIX)) {
    return std::nullopt;
  }
  return std::string(
      checksumFileName.substr(0, checksumFileName.size() - PIECE_CHECKSUM_SUFFIX.size()));
}

// The lines read as the part set of the head part `head`: every name one of its set's names
// (the checksum file's own excepted), and at most one other, the source's.
std::optional<SetChecksums> ReadAsPartSet(const std::vector<ChecksumLine>& lines,
                                          const std::string& head,
                                          const std::string& checksumFileName) {
  const std::unordered_map<std::string, std::pair<Kind, std::uint64_t>> placeOf =
      PlacesOfPartSet(head);
  Places places;
  for (const ChecksumLine& line : lines) {
    if (line.name == checksumFileName) {
      return std::nullopt;
    }
    const auto found = placeOf.find(line.name);
    if (found == placeOf.end()) {
      places.rest.push_back(line);
      if (places.rest.size() > 1) {
        return std::nullopt;
      }
      continue;
    }
    auto& into = found->second.first == Kind::SetFile ? places.setFiles : places.recoveryParts;
    if (!Put(into, found->second.second, line)) {
      return std::nullopt;
    }
  }
  return SetOf(places, false, 0);
}

// The number of the recovery part of the pieces of `source` called `name` (source.r01 ...).
std::optional<std::uint64_t> PieceRecoveryNumber(const std::string& source, std::string_view name) {
  const std::string prefix = source + ".r";
  if (name.size() <= prefix.size() || name.size() > prefix.size() + MAX_RECOVERY_DIGITS ||
      name.substr(0, prefix.size()) != prefix) {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  for (const char c : name.substr(prefix.size())) {
    if (!IsDigit(c)) {
      return std::nullopt;
    }
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Only the name the split writes for that number: two digits at least, no more zeros.
  if (number == 0 || MakePieceRecoveryPartName(source, static_cast<int>(number)) != name) {
    return std::nullopt;
  }
  return number;
}

// True when `name` is a name of the numbered pieces of `source`: a piece, a recovery part or
// the source itself.
bool IsNameOfPieces(const std::string& source, const std::string& name) {
  return name == source || PieceNumber(NumberedPieceNaming(source), name) ||
         PieceRecoveryNumber(source, name);
}

// The lines read as the numbered pieces of `source`: every name a piece, a recovery part or the
// source itself.
std::optional<SetChecksums> ReadAsPieces(const std::vector<ChecksumLine>& lines,
                                         const std::string& source) {
  const PieceNaming naming = NumberedPieceNaming(source);
  Places places;
  for (const ChecksumLine& line : lines) {
    if (line.name == source) {
      places.rest.push_back(line);
    } else if (const std::optional<std::uint64_t> piece = PieceNumber(naming, line.name)) {
      if (!Put(places.setFiles, *piece, line)) {
        return std::nullopt;
      }
    } else if (const std::optional<std::uint64_t> part = PieceRecoveryNumber(source, line.name)) {
      if (!Put(places.recoveryParts, *part, line)) {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  return SetOf(places, true, 1);
}

}  // namespace

std::optional<SetChecksums> PlaceChecksumLines(const std::vector<ChecksumLine>& lines,
                                               const std::string& checksumFileName) {
  std::vector<SetChecksums> readings;
  // Any name with the head part's extension whose set has this checksum file may be the head
  // part; a reading has one other name at most, so more than two cannot all be read.
  const std::vector<std::string> heads = HeadsAmong(lines, checksumFileName);
  if (heads.size() > 2) {
    return std::nullopt;
  }
  for (const std::string& head : heads) {
    if (std::optional<SetChecksums> reading = ReadAsPartSet(lines, head, checksumFileName)) {
      readings.push_back(std::move(*reading));
    }
  }
  if (const std::optional<std::string> source = PiecesSourceOf(checksumFileName)) {
    if (std::optional<SetChecksums> reading = ReadAsPieces(lines, *source)) {
      readings.push_back(std::move(*reading));
    }
  }
  // Two head parts of one stem (a.dlv and a.b.dlv) read both ways; the split names the head
  // part after its source, so the reading whose head part is named after its source holds.
  if (readings.size() > 1) {
    std::erase_if(readings, [](const SetChecksums& reading) {
      return MakeHeadPartName(reading.source.name) != reading.setFiles.front().name;
    });
  }
  if (readings.size() != 1) {
    return std::nullopt;
  }
  return std::move(readings.front());
}

std::vector<std::string> StrayChecksumNames(const std::vector<ChecksumLine>& lines,
                                            const std::string& checksumFileName) {
  std::vector<std::string> stray;
  if (const std::vector<std::string> heads = HeadsAmong(lines, checksumFileName);
      heads.size() == 1) {
    const std::unordered_map<std::string, std::pair<Kind, std::uint64_t>> placeOf =
        PlacesOfPartSet(heads.front());
    for (const ChecksumLine& line : lines) {
      if (placeOf.count(line.name) == 0) {
        stray.push_back(line.name);
      }
    }
    // One of them would be the original file's.
    if (stray.size() < 2) {
      stray.clear();
    }
  } else if (const std::optional<std::string> source = PiecesSourceOf(checksumFileName)) {
    for (const ChecksumLine& line : lines) {
      if (!IsNameOfPieces(*source, line.name)) {
        stray.push_back(line.name);
      }
    }
  }
  return stray;
}

}  // namespace kelvora
