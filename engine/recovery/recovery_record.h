// The record every recovery part carries, so that any one intact recovery part describes its
// whole set: the files (names, sizes, SHA-256, block checksums), the source they were cut from,
// and the code's parameters, closed by a SHA-256 of the record itself. A record may come from a
// stranger: the parser either returns a record whose figures all agree or refuses it whole.
//
// Names stand in the record in their record form (RecordFormOfName): a file name may hold any
// byte but '/' and NUL, and its control bytes are written as '/' and two hex digits.
//
// Layout, integers little-endian:
//   "KVRECORD"  u64 record length (all of it, this field and the closing digest included)
//   u32 version (1)
//   source:  u16 name length, name, u64 size, 32-byte SHA-256
//   code:    u16 field bits (16), u32 data count, u32 recovery count, u64 shard size,
//            u32 stripe bytes, u32 block bytes
//   u32 file count, then per file: u16 name length, name, u64 size, 32-byte SHA-256,
//            u32 block count, that many u32 CRC32C
//   u32 recovery part count, then per recovery part the same fields (its shard alone: size,
//            SHA-256 and block checksums of the shard bytes, not of the record it carries)
//   32-byte SHA-256 of every byte before it
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/integrity/checksum.h"

namespace kelvora {

inline constexpr std::uint32_t RECOVERY_RECORD_VERSION = 1;
// Bounds a stranger's record must keep within.
inline constexpr std::size_t RECORD_MAX_NAME_BYTES = 255;
inline constexpr std::uint64_t RECORD_MAX_BYTES = 256ULL * 1024 * 1024;
inline constexpr std::uint64_t RECORD_MAX_SHARD_BYTES = 1ULL << 46;
// The signature and length that open a record: enough to know how much more to read.
inline constexpr std::size_t RECORD_PREFIX_BYTES = 16;

// One file of the set, in shard order.
struct RecordedFile {
  std::string name;  // a plain file name in the set's folder, in its record form
  std::uint64_t size = 0;
  Digest sha256{};
  std::vector<std::uint32_t> blocks;  // CRC32C of each 64 KiB block
  friend bool operator==(const RecordedFile&, const RecordedFile&) = default;
};

struct RecoveryRecord {
  std::string sourceName;  // in its record form, as every name
  std::uint64_t sourceSize = 0;
  Digest sourceSha256{};
  std::uint16_t fieldBits = 16;
  std::uint32_t dataCount = 0;
  std::uint32_t recoveryCount = 0;
  std::uint64_t shardSize = 0;
  std::uint32_t stripeBytes = 0;
  std::uint32_t blockBytes = 0;
  std::vector<RecordedFile> files;  // the data shards, dataCount of them
  // The recovery shards, recoveryCount of them, each WideShardBytes(shardSize) long.
  std::vector<RecordedFile> recoveryFiles;
  friend bool operator==(const RecoveryRecord&, const RecoveryRecord&) = default;
};

// The record's bytes, closing digest included.
[[nodiscard]] std::string FormatRecoveryRecord(const RecoveryRecord& record);

enum class RecordOutcome {
  Parsed,
  Truncated,     // fewer bytes than the record claims or its fields need
  NotARecord,    // no signature
  NewerVersion,  // a version this program does not know
  TooLarge,      // a length or count beyond the bounds
  BadChecksum,   // the closing digest does not match
  BadName,       // a name that is empty, too long, or not a plain file name
  BadFigures,    // figures that disagree with each other
};

struct ParsedRecord {
  RecordOutcome outcome = RecordOutcome::NotARecord;
  RecoveryRecord record;   // empty unless Parsed
  std::size_t length = 0;  // bytes the record takes, when Parsed
};

// The whole record's length from its first RECORD_PREFIX_BYTES, or 0 when they do not open a
// record or claim more than RECORD_MAX_BYTES.
[[nodiscard]] std::uint64_t RecordLength(std::span<const unsigned char> prefix);

// Parses the record at the start of `bytes` (which may go on after it).
[[nodiscard]] ParsedRecord ParseRecoveryRecord(std::span<const unsigned char> bytes);

// Whether `name` can stand for a file in the set's folder: 1 … 255 bytes, not "." or "..",
// without '/' or NUL.
[[nodiscard]] bool IsPlainFileName(std::string_view name);

// A plain file name as the record carries it: each control byte (below 0x20, and 0x7F) as '/'
// and two upper-case hex digits ("a\tb" as "a/09b"), every other byte as it is. '/' stands in no
// file name, so the form is one of its own for each name, and a name without control bytes is
// carried as it is.
[[nodiscard]] std::string RecordFormOfName(std::string_view fileName);

// The plain file name that `recorded` is the record form of; nothing when it is none (a raw
// control byte or '/', an escape of any other byte, or a name IsPlainFileName refuses).
[[nodiscard]] std::optional<std::string> FileNameOfRecordForm(std::string_view recorded);

// The record with its names (the source's and every file's) turned from their record form into
// file names, or the other way; the parser's records are in record form.
[[nodiscard]] RecoveryRecord WithFileNames(RecoveryRecord record);
[[nodiscard]] RecoveryRecord WithRecordNames(RecoveryRecord record);

}  // namespace kelvora
