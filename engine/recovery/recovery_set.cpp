/*
 * Builds the record and footer that close a recovery part, and reads them back from parts found
 * beside a checksum file. Reading works from the end of the part: the fixed-size footer gives the
 * record's length, the length gives its start, and that start must be where the shard ends.
 * FindRecoveryRecord tries the candidate parts in number order and takes the first whose record
 * both parses and names the files expected beside the checksum file. The remaining functions turn
 * such a record into paths and checksum lines, in the form a loaded checksum file has.
 */
#include "engine/recovery/recovery_set.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/format/partset.h"
#include "engine/format/path_names.h"
#include "engine/format/piece_names.h"
#include "engine/format/set_names.h"
#include "engine/integrity/block_checksums.h"

namespace kelvora {

namespace {

constexpr std::string_view FOOTER_SIGNATURE = "KVRECEND";
constexpr std::size_t OPEN_FILE_SPARE = 64;

// True when the record's names are those a split writes for its set, beside a checksum file
// called checksumName: a record may come from a stranger, and a repair writes to these names.
bool NamesFollowTheSet(const RecoveryRecord& record, const std::string& checksumName) {
  std::vector<std::string> named;
  // Data files go in first and recovery parts second, because the list is later compared element
  // by element with the names a split would write.
  for (const auto* group : {&record.files, &record.recoveryFiles}) {
    for (const RecordedFile& file : *group) {
      named.push_back(file.name);
    }
  }
  // The record must hold at least one data file, since front() has no meaning on an empty list.
  const std::string& first = record.files.front().name;
  if (HasHeadPartExtension(first)) {
    // The counts are bounded here, before they are cast to int for NamesOfSet.
    if (record.files.size() > MAX_PARTS || record.recoveryFiles.size() > MAX_RECOVERY_NAMES ||
        MakeChecksumFileName(first) != checksumName) {
      return false;
    }
    named.push_back(checksumName);
    // The comparison is exact: a missing, extra, renamed or reordered file makes the lists differ
    // and the record fail.
    return named == NamesOfSet(first, static_cast<int>(record.files.size()),
                               static_cast<int>(record.recoveryFiles.size()))
                        .All();
  }
  if (record.files.size() > MAX_RECOVERY_DATA_FILES ||
      MakePieceChecksumFileName(record.sourceName) != checksumName) {
    return false;
  }
  // Without a head part, every expected name is derived from the source's name. Numbers start at
  // 1, so files[0] must be piece 1 and recoveryFiles[0] recovery part 1.
  const PieceNaming naming = NumberedPieceNaming(record.sourceName);
  for (std::size_t k = 0; k < record.files.size(); ++k) {
    if (PieceName(naming, k + 1) != record.files[k].name) {
      return false;
    }
  }
  for (std::size_t j = 0; j < record.recoveryFiles.size(); ++j) {
    if (MakePieceRecoveryPartName(record.sourceName, static_cast<int>(j + 1)) !=
        record.recoveryFiles[j].name) {
      return false;
    }
  }
  return true;
}

// The recovery part names beside the checksum file `checksumName` in `folder`, in number order:
// the checksum file's name with "sha256" replaced by "r" and a number.
std::vector<std::string> RecoveryPartCandidates(const std::string& folder,
                                                const std::string& checksumName) {
  constexpr std::string_view SUFFIX = "sha256";
  if (checksumName.size() <= SUFFIX.size()) {
    return {};
  }
  const std::string stem = checksumName.substr(0, checksumName.size() - SUFFIX.size()) + "r";
  std::vector<std::pair<std::uint64_t, std::string>> numbered;
  for (const std::string& name : ListDirectory(folder.empty() ? std::string(".") : folder)) {
    // The min keeps substr from throwing when the name is shorter than the stem; such a name is
    // then dropped by the size test.
    const std::string_view digits =
        std::string_view(name).substr(std::min(stem.size(), name.size()));
    // A name equal to the stem has no number and is skipped. Nine digits at most keep the value
    // well inside what stoull can return.
    if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0 ||
        digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    numbered.emplace_back(std::stoull(std::string(digits)), name);
  }
  // Sorting by value puts r2 before r10, which a sort by name would not. Equal values, such as r01
  // and r1, fall back to the order of their names.
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> names;
  names.reserve(numbered.size());
  for (auto& [number, name] : numbered) {
    names.push_back(folder + name);
  }
  return names;
}

}  // namespace

std::string RecoveryFooter(std::uint64_t recordLength) {
  std::string footer(FOOTER_SIGNATURE);
  // Lowest byte first, whatever the machine's byte order: a length of 1000 (0x3E8) is written as
  // E8 03 and six zero bytes. With the 8-byte signature that makes RECOVERY_FOOTER_BYTES.
  for (std::size_t i = 0; i < sizeof(recordLength); ++i) {
    footer.push_back(static_cast<char>((recordLength >> (8 * i)) & 0xFFU));
  }
  return footer;
}

void AllowOpenFiles(std::size_t wanted) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return;
  }
  // For 200 wanted files the target is 264, or the hard limit if that is lower. A soft limit
  // already at or above the target is left alone, so this never lowers it.
  const rlim_t target = std::min<rlim_t>(limit.rlim_max, wanted + OPEN_FILE_SPARE);
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= target) {
    return;
  }
  limit.rlim_cur = target;
  // The result is ignored: if the limit stays low, the caller learns of it when a file fails to
  // open.
  static_cast<void>(::setrlimit(RLIMIT_NOFILE, &limit));
}

std::string RecoveryPartTail(const RecoverySetInput& input, std::size_t stripeBytes,
                             std::vector<std::vector<std::uint32_t>> dataBlocks,
                             std::vector<RecordedFile> recoveryFiles) {
  RecoveryRecord record;
  record.sourceName = input.sourceName;
  record.sourceSize = input.sourceSize;
  record.sourceSha256 = input.sourceDigest;
  record.dataCount = static_cast<std::uint32_t>(input.data.size());
  // The count has to be taken before recoveryFiles is moved into the record below.
  record.recoveryCount = static_cast<std::uint32_t>(recoveryFiles.size());
  record.shardSize = input.shardSize;
  record.stripeBytes = static_cast<std::uint32_t>(stripeBytes);
  record.blockBytes = CHECKSUM_BLOCK_BYTES;
  for (std::size_t i = 0; i < input.data.size() && i < dataBlocks.size(); ++i) {
    // Digests are indexed along with the data files, so input.digests must hold one for each file
    // recorded here.
    record.files.push_back(RecordedFile{FileNameOf(input.data[i].path), input.data[i].length,
                                        input.digests[i], std::move(dataBlocks[i])});
  }
  record.recoveryFiles = std::move(recoveryFiles);
  std::string tail = FormatRecoveryRecord(WithRecordNames(std::move(record)));
  // The size is taken before the footer is appended, so it counts the record alone, as the reader
  // expects.
  tail += RecoveryFooter(tail.size());
  return tail;
}

RecoveryPartReading ReadRecordOfPart(const std::string& path) {
  RecoveryPartReading reading;
  InputFile file;
  if (file.OpenInSet(path) != OpenForReading::Opened) {
    return reading;
  }
  // The identity is set before any check of the contents, so a caller has it even when the outcome
  // is NoRecord or Refused.
  reading.identity = file.Identity();
  // This also keeps the subtractions of the footer size below from wrapping around.
  if (file.Size() < RECOVERY_FOOTER_BYTES) {
    return reading;
  }
  const auto readAt = [&file](std::uint64_t offset, std::string& bytes) {
    bool failed = false;
    // A short read counts as a failure: the string is sized beforehand and must be filled
    // completely.
    return file.ReadAt(offset, bytes.data(), bytes.size(), failed) == bytes.size();
  };
  std::string footer(RECOVERY_FOOTER_BYTES, '\0');
  if (!readAt(file.Size() - RECOVERY_FOOTER_BYTES, footer) ||
      footer.compare(0, FOOTER_SIGNATURE.size(), FOOTER_SIGNATURE) != 0) {
    return reading;
  }
  // From here on the part claims to carry a record: one that does not hold is refused.
  reading.reading = RecordReading::Refused;
  std::uint64_t length = 0;
  for (std::size_t i = 0; i < sizeof(length); ++i) {
    length |= std::uint64_t{static_cast<unsigned char>(footer[FOOTER_SIGNATURE.size() + i])}
              << (8 * i);
  }
  // The length is still an unchecked figure from the file. It is bounded before it is used to find
  // the start and to size the buffer, so neither a wrapped offset nor a huge allocation can
  // follow.
  if (length < RECORD_PREFIX_BYTES || length > RECORD_MAX_BYTES ||
      length > file.Size() - RECOVERY_FOOTER_BYTES) {
    return reading;
  }
  const std::uint64_t start = file.Size() - RECOVERY_FOOTER_BYTES - length;
  FoundRecord found;
  found.bytes.resize(static_cast<std::size_t>(length));
  if (!readAt(start, found.bytes)) {
    return reading;
  }
  ParsedRecord parsed = ParseRecoveryRecord(
      {reinterpret_cast<const unsigned char*>(found.bytes.data()), found.bytes.size()});
  // The parser must use exactly the bytes the footer claims, and the shard must fill everything
  // before them. If the shard takes 1,048,576 bytes and the record 1,000, the part is 1,049,592
  // bytes long and the start comes out at 1,048,576.
  if (parsed.outcome != RecordOutcome::Parsed || parsed.length != length ||
      WideShardBytes(parsed.record.shardSize) != start) {
    return reading;
  }
  // Only the parsed names change form; found.bytes keeps the record as it stands in the part.
  found.record = WithFileNames(std::move(parsed.record));
  found.folder = FolderOf(path);
  found.path = path;
  reading.reading = RecordReading::Read;
  reading.found = std::move(found);
  return reading;
}

std::optional<FoundRecord> ReadRecoveryRecord(const std::string& path) {
  return ReadRecordOfPart(path).found;
}

std::vector<std::string> RecoveryPartsBeside(const std::string& checksumPath) {
  return RecoveryPartCandidates(FolderOf(checksumPath), FileNameOf(checksumPath));
}

bool RecordNamesTheSet(const FoundRecord& found, const std::string& checksumPath) {
  const std::string folder = FolderOf(checksumPath);
  const std::string checksumName = FileNameOf(checksumPath);
  // Paths are compared as text, so found.path must spell the folder as checksumPath does:
  // "sets/a.r1" and "./sets/a.r1" do not match. Paths from RecoveryPartsBeside meet this, being
  // built from the same folder.
  return NamesFollowTheSet(found.record, checksumName) &&
         std::any_of(found.record.recoveryFiles.begin(), found.record.recoveryFiles.end(),
                     [&](const RecordedFile& file) { return folder + file.name == found.path; });
}

std::optional<FoundRecord> FindRecoveryRecord(const std::string& checksumPath) {
  for (const std::string& path : RecoveryPartsBeside(checksumPath)) {
    std::optional<FoundRecord> found = ReadRecoveryRecord(path);
    // A record that parses but belongs to another set, for instance in a renamed part, is passed
    // over and the search goes on.
    if (found && RecordNamesTheSet(*found, checksumPath)) {
      return found;
    }
  }
  return std::nullopt;
}

SetChecksums ChecksumsOfRecord(const RecoveryRecord& record,
                               const std::vector<Digest>& recoveryDigests) {
  SetChecksums checksums;
  checksums.numberedPieces = !HasHeadPartExtension(record.files.front().name);
  checksums.partSize = record.shardSize;
  checksums.sourceSize = record.sourceSize;
  for (const RecordedFile& file : record.files) {
    checksums.setFiles.push_back(ChecksumLine{file.sha256, file.name});
  }
  // These digests cover whole parts, while the record's own cover the shards alone, so they must
  // come from the caller in part order. With three parts and two digests, only the first two get a
  // line.
  for (std::size_t j = 0; j < record.recoveryFiles.size() && j < recoveryDigests.size(); ++j) {
    checksums.recoveryParts.push_back(
        ChecksumLine{recoveryDigests[j], record.recoveryFiles[j].name});
  }
  checksums.source = ChecksumLine{record.sourceSha256, record.sourceName};
  return checksums;
}

LoadedChecksums LoadedFromRecord(const FoundRecord& found, const std::string& checksumPath,
                                 const std::vector<Digest>& recoveryDigests) {
  LoadedChecksums loaded;
  // The state is Loaded although no checksum file was read; the contents come from the record.
  loaded.state = ChecksumFileState::Loaded;
  loaded.path = checksumPath;
  loaded.checksums = ChecksumsOfRecord(found.record, recoveryDigests);
  // The set's paths use the folder the part was found in, not that of checksumPath. All recovery
  // parts are listed here, even those without a digest.
  loaded.setPaths = DataPathsOf(found);
  loaded.recoveryPaths = RecoveryPathsOf(found);
  loaded.sourcePath = found.folder + found.record.sourceName;
  return loaded;
}

std::vector<std::string> DataPathsOf(const FoundRecord& found) {
  std::vector<std::string> paths;
  for (const RecordedFile& file : found.record.files) {
    // The folder carries its own trailing '/', so the name is simply appended. Paths keep shard
    // order, which lets an index into them serve as a shard index.
    paths.push_back(found.folder + file.name);
  }
  return paths;
}

std::vector<std::string> RecoveryPathsOf(const FoundRecord& found) {
  std::vector<std::string> paths;
  for (const RecordedFile& file : found.record.recoveryFiles) {
    paths.push_back(found.folder + file.name);
  }
  return paths;
}

}  // namespace kelvora
