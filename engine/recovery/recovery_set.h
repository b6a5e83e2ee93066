// Self-describing recovery parts. Each recovery part holds one shard of the wide code (any R of
// the K + R shards rebuild the others, row by row), then the record of its whole set, then a
// footer that locates the record:
//
//   shard (WideShardBytes(shardSize) bytes)   record (FormatRecoveryRecord)
//   "KVRECEND"   u64 record length, little-endian
//
// Every recovery part of a set carries the same record, so any one intact part describes the set
// when its checksum file is lost or damaged, and the record's block checksums locate damage to
// within a 64 KiB block of one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/copy/keep_going.h"
#include "engine/fs/file_io.h"
#include "engine/integrity/checksum.h"
#include "engine/integrity/checksum_load.h"
#include "engine/recovery/recovery_record.h"
#include "engine/recovery/wide_code.h"

namespace kelvora {

inline constexpr std::size_t RECOVERY_FOOTER_BYTES = 16;
// The most data files a set's recovery parts serve.
inline constexpr std::uint64_t MAX_RECOVERY_DATA_FILES = 10'000;

// The footer that follows a record of recordLength bytes.
[[nodiscard]] std::string RecoveryFooter(std::uint64_t recordLength);

// What a split knows of the set when its data files are written.
struct RecoverySetInput {
  std::vector<WideShard> data;  // the set's files in order, each with its length
  std::vector<Digest> digests;  // the SHA-256 of each
  std::string sourceName;
  std::uint64_t sourceSize = 0;
  Digest sourceDigest{};
  std::uint64_t shardSize = 0;  // the longest file's length: the part size
  std::vector<std::string> recoveryPaths;
};

// The record and footer that end each recovery part of the set `input` describes, written with
// stripes of stripeBytes (its names in their record form): `dataBlocks` holds the block checksums
// of each data file, `recoveryFiles` each recovery part's name, shard length, shard digest and
// block checksums.
[[nodiscard]] std::string RecoveryPartTail(const RecoverySetInput& input, std::size_t stripeBytes,
                                           std::vector<std::vector<std::uint32_t>> dataBlocks,
                                           std::vector<RecordedFile> recoveryFiles);

// Writes one self-describing recovery part to each of input.recoveryPaths, created as `mode`
// allows and none of them a file of `keep`. The digests are of each whole part as written.
// Asks keepGoing before each stripe row; a failure or a stop removes every part begun.
[[nodiscard]] WideCodeResult WriteRecoverySet(const RecoverySetInput& input,
                                              const KeepGoing& keepGoing = {},
                                              CreateMode mode = CreateMode::Replace,
                                              const std::vector<FileIdentity>& keep = {});

// A record read from a recovery part, with its bytes (to compare parts) and its set's folder.
struct FoundRecord {
  RecoveryRecord record;  // its names as file names (WithFileNames)
  std::string bytes;      // the record as it stands in the part, footer excluded
  std::string folder;     // where the set's files are, with its trailing '/'
  std::string path;       // the recovery part it was read from
};

// The record of the recovery part at `path` when its footer, record and length all agree.
[[nodiscard]] std::optional<FoundRecord> ReadRecoveryRecord(const std::string& path);

// What the end of a recovery part holds.
enum class RecordReading {
  NoRecord,  // no such part, a symbolic link (not read), or no footer: a part of an earlier set
  Refused,   // a footer, but a record the reader refuses (damaged, or not one this reader takes)
  Read,
};

struct RecoveryPartReading {
  RecordReading reading = RecordReading::NoRecord;
  std::optional<FoundRecord> found;      // when Read
  std::optional<FileIdentity> identity;  // of the part as opened, when it opened
};

// The record at the end of the recovery part at `path`, opened once; a link is not followed.
[[nodiscard]] RecoveryPartReading ReadRecordOfPart(const std::string& path);

// The recovery part names beside the checksum file (present or not) at checksumPath, in number
// order: its name with "sha256" replaced by "r" and a number.
[[nodiscard]] std::vector<std::string> RecoveryPartsBeside(const std::string& checksumPath);

// True when the record read from a recovery part names the files a split writes for the set of
// the checksum file at checksumPath, that part among them.
[[nodiscard]] bool RecordNamesTheSet(const FoundRecord& found, const std::string& checksumPath);

// The record of the set whose checksum file is (or would be) at checksumPath: read from the
// first recovery part beside it that carries a whole one naming the set's own files.
[[nodiscard]] std::optional<FoundRecord> FindRecoveryRecord(const std::string& checksumPath);

// The checksum file's contents for the set `found` describes, given the digests of its recovery
// parts as whole files.
[[nodiscard]] SetChecksums ChecksumsOfRecord(const RecoveryRecord& record,
                                             const std::vector<Digest>& recoveryDigests);

// The checksum file at checksumPath as the record `found` describes its set: loaded, with the
// paths of the set's files, its recovery parts and the original file beside it.
[[nodiscard]] LoadedChecksums LoadedFromRecord(const FoundRecord& found,
                                               const std::string& checksumPath,
                                               const std::vector<Digest>& recoveryDigests);

// The paths of the set's data files and recovery parts.
[[nodiscard]] std::vector<std::string> DataPathsOf(const FoundRecord& found);
[[nodiscard]] std::vector<std::string> RecoveryPathsOf(const FoundRecord& found);

// Raises this process's soft limit of open files towards `wanted` (never past the hard limit).
void AllowOpenFiles(std::size_t wanted);

}  // namespace kelvora
