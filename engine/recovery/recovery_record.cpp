/*
 * Turns a recovery record into bytes and back. The bytes are a signature, the total length, a
 * version, the source's and the code's figures, two counted lists of file entries, and a digest of
 * all that precedes it. Parsing works inwards: signature, length and digest first, then the
 * figures, then each entry against those figures, and last the checks that need the whole record.
 * Names are written and read in their record form, with control bytes escaped; neither direction
 * converts them, so callers use WithRecordNames before formatting and WithFileNames after parsing.
 */
#include "engine/recovery/recovery_record.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>

#include "engine/integrity/block_checksums.h"
#include "engine/recovery/wide_code.h"

namespace kelvora {

namespace {

constexpr std::string_view SIGNATURE = "KVRECORD";
constexpr std::size_t DIGEST_BYTES = std::tuple_size_v<Digest>;
constexpr std::uint32_t MIN_STRIPE_BYTES = 4 * 1024;
constexpr std::uint32_t MAX_STRIPE_BYTES = 64 * 1024;
// Opens the escape of a control byte in a name's record form.
constexpr char ESCAPE = '/';

// The bytes a name's record form writes as escapes.
bool IsControlByte(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

// The record with each of its names (the source's and every file's) turned by `turn`.
template <typename Turn>
RecoveryRecord WithEachName(RecoveryRecord record, const Turn& turn) {
  record.sourceName = turn(record.sourceName);
  // Pointers to the two lists let one loop change both in place.
  for (auto* group : {&record.files, &record.recoveryFiles}) {
    for (RecordedFile& file : *group) {
      file.name = turn(file.name);
    }
  }
  return record;
}

// Whether `recorded` is the record form of a plain file name.
bool IsRecordedName(std::string_view recorded) {
  return FileNameOfRecordForm(recorded).has_value();
}

// Appends fields with no padding and the lowest byte first, whatever the machine's own byte order.
class Writer {
 public:
  // The argument's type sets the width: a 16-bit 0x1234 becomes the bytes 34 12. Changing the type
  // of a record field therefore changes the format, and the matching Get must change with it.
  template <typename Unsigned>
  void Put(Unsigned value) {
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
      m_bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
    }
  }
  // The length goes out in 16 bits, so a name must not exceed 65535 bytes.
  void PutName(const std::string& name) {
    Put(static_cast<std::uint16_t>(name.size()));
    m_bytes += name;
  }
  void PutBytes(const void* data, std::size_t count) {
    m_bytes.append(static_cast<const char*>(data), count);
  }
  std::string& Bytes() { return m_bytes; }

 private:
  std::string m_bytes;
};

// Reads fields from the front of a byte range; any read past its end sets the reader failed
// and yields zeros, so a parse checks once at the end of each step.
class Reader {
 public:
  explicit Reader(std::span<const unsigned char> bytes) : m_bytes(bytes) {}

  template <typename Unsigned>
  Unsigned Get() {
    if (!Have(sizeof(Unsigned))) {
      return 0;
    }
    Unsigned value = 0;
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
      value = static_cast<Unsigned>(value | (static_cast<Unsigned>(m_bytes[m_at + i]) << (8 * i)));
    }
    m_at += sizeof(Unsigned);
    return value;
  }
  // A failed read gives an empty string, not `count` zeros, so callers test Failed before copying
  // a fixed number of bytes out of the result.
  std::string GetBytes(std::size_t count) {
    if (!Have(count)) {
      return {};
    }
    std::string text(reinterpret_cast<const char*>(m_bytes.data() + m_at), count);
    m_at += count;
    return text;
  }
  std::string GetName() { return GetBytes(Get<std::uint16_t>()); }
  [[nodiscard]] bool Failed() const { return m_failed; }
  // Zero after a failure, so a count tested against what is left is refused too.
  [[nodiscard]] std::size_t Left() const { return m_failed ? 0 : m_bytes.size() - m_at; }
  [[nodiscard]] std::size_t At() const { return m_at; }

 private:
  // Comparing with the remainder, not adding count to m_at, cannot overflow, as m_at never passes
  // the end. Failure sticks: otherwise a shorter read after a failed one could succeed at the
  // wrong field.
  bool Have(std::size_t count) {
    if (m_failed || m_bytes.size() - m_at < count) {
      m_failed = true;
      return false;
    }
    return true;
  }
  std::span<const unsigned char> m_bytes;
  std::size_t m_at = 0;
  bool m_failed = false;
};

Digest DigestOf(const unsigned char* data, std::size_t count) {
  Sha256 hash;
  hash.Update(reinterpret_cast<const char*>(data), count);
  return hash.Finish();
}

// Whether the code's figures agree with each other and with this program's code and blocks:
// checked before any file's entry is read, so that every entry can be held to them as it comes.
bool CodeFiguresAgree(const RecoveryRecord& record) {
  // The stripe must be a power of two from 4 KiB to 64 KiB: 8192 passes, 6144 does not. Such a
  // size is also even, as the two byte planes of a GF(2^16) stripe require.
  return record.fieldBits == 16 && record.dataCount >= 1 && record.recoveryCount >= 1 &&
         record.dataCount <= WIDE_CODE_MAX_SHARDS - record.recoveryCount && record.shardSize >= 1 &&
         record.shardSize <= RECORD_MAX_SHARD_BYTES && std::has_single_bit(record.stripeBytes) &&
         record.stripeBytes >= MIN_STRIPE_BYTES && record.stripeBytes <= MAX_STRIPE_BYTES &&
         record.blockBytes == CHECKSUM_BLOCK_BYTES;
}

// Whether the parsed figures agree with each other and with this program's code and blocks.
bool FiguresAgree(const RecoveryRecord& record) {
  if (!CodeFiguresAgree(record) || record.files.size() != record.dataCount) {
    return false;
  }
  if (record.recoveryFiles.size() != record.recoveryCount) {
    return false;
  }
  for (const RecordedFile& file : record.recoveryFiles) {
    // A recovery file holds a whole coding shard, so its size must match exactly, while a data
    // file may be shorter than the shard.
    if (file.size != WideShardBytes(record.shardSize) ||
        file.blocks.size() != BlockCount(file.size)) {
      return false;
    }
  }
  std::uint64_t total = 0;
  std::uint64_t longest = 0;
  for (const RecordedFile& file : record.files) {
    if (file.size > record.shardSize || file.blocks.size() != BlockCount(file.size)) {
      return false;
    }
    total += file.size;  // at most 2^16 files of at most 2^46 bytes: no overflow
    longest = std::max(longest, file.size);
  }
  // The shard size is exactly that of the longest data file. For files of 100, 100 and 40 bytes it
  // must be 100, and the source may have at most 240 bytes.
  return longest == record.shardSize && record.sourceSize <= total;
}

// Reads `count` files' entries; Parsed when every one was whole, plainly named, at most maxSize
// bytes long and with one block checksum per block of that size. Each entry is held to its
// figures before anything is set aside for its blocks.
RecordOutcome ReadFiles(Reader& in, std::uint32_t count, std::uint64_t maxSize,
                        std::vector<RecordedFile>& files) {
  // Each file takes at least its fixed fields: a count the bytes cannot hold is refused before
  // anything is set aside for it.
  constexpr std::size_t FILE_FIXED_BYTES = 2 + 8 + DIGEST_BYTES + 4;
  // With a 32-byte digest the fixed fields take 46 bytes, so 460 remaining bytes admit a count of
  // 10 and refuse 11.
  if (count > in.Left() / FILE_FIXED_BYTES) {
    return RecordOutcome::Truncated;
  }
  files.reserve(count);
  for (std::uint32_t f = 0; f < count; ++f) {
    RecordedFile file;
    file.name = in.GetName();
    file.size = in.Get<std::uint64_t>();
    const std::string digest = in.GetBytes(DIGEST_BYTES);
    const auto blockCount = in.Get<std::uint32_t>();
    // This comes before the name check because a failed read leaves an empty name, which would be
    // reported as BadName. The second test keeps the resize below within what the record's own
    // bytes can fill.
    if (in.Failed() || blockCount > in.Left() / sizeof(std::uint32_t)) {
      return RecordOutcome::Truncated;
    }
    if (!IsRecordedName(file.name)) {
      return RecordOutcome::BadName;
    }
    if (file.size > maxSize || blockCount != BlockCount(file.size)) {
      return RecordOutcome::BadFigures;
    }
    // The Failed test above guarantees that digest holds all DIGEST_BYTES here.
    std::memcpy(file.sha256.data(), digest.data(), DIGEST_BYTES);
    file.blocks.resize(blockCount);
    for (std::uint32_t& crc : file.blocks) {
      // Cannot fail, since blockCount was held to the bytes left.
      crc = in.Get<std::uint32_t>();
    }
    files.push_back(std::move(file));
  }
  return RecordOutcome::Parsed;
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
  // "." and ".." are directories and a slash would make the name a path. The explicit length of 2
  // keeps the NUL in the searched set; a view built from the bare literal would end before it.
  return !name.empty() && name.size() <= RECORD_MAX_NAME_BYTES && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// A newline (0x0A) becomes "/0A" and 0x7F becomes "/7F"; other bytes stay as they are. The name is
// not checked here, so it should already satisfy IsPlainFileName.
std::string RecordFormOfName(std::string_view fileName) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string recorded;
  recorded.reserve(fileName.size());
  for (const char c : fileName) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsControlByte(byte)) {
      // A slash can mark an escape without ambiguity because no plain file name contains one.
      recorded += ESCAPE;
      recorded += HEX[byte >> 4U];
      recorded += HEX[byte & 0xFU];
    } else {
      recorded += c;
    }
  }
  return recorded;
}

// Accepts only the spelling RecordFormOfName produces, so two different recorded names never stand
// for the same file. "/41" is refused because 'A' needs no escape, and "/0a" because the digits
// must be upper case.
std::optional<std::string> FileNameOfRecordForm(std::string_view recorded) {
  const auto hexValue = [](char c) -> int {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::string name;
  name.reserve(recorded.size());
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    const auto byte = static_cast<unsigned char>(recorded[i]);
    if (IsControlByte(byte)) {
      return std::nullopt;  // carried only as an escape
    }
    if (recorded[i] != ESCAPE) {
      name += recorded[i];
      continue;
    }
    // The count includes the slash itself, so an escape needs three characters; a name ending in
    // "/0" is refused.
    if (recorded.size() - i < 3) {
      return std::nullopt;
    }
    const int high = hexValue(recorded[i + 1]);
    const int low = hexValue(recorded[i + 2]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    const auto value = static_cast<unsigned char>(high * 16 + low);
    if (!IsControlByte(value) || value == 0) {
      return std::nullopt;  // one form for each name, and no NUL
    }
    name += static_cast<char>(value);
    // Skips the two digits; the loop's own step passes the slash.
    i += 2;
  }
  // Tested on the decoded name, so the length limit counts an escaped byte as one, not three.
  if (!IsPlainFileName(name)) {
    return std::nullopt;
  }
  return name;
}

// A name that is not a valid record form becomes empty, which is no plain file name. Records from
// ParseRecoveryRecord do not meet this case, as their names were checked there.
RecoveryRecord WithFileNames(RecoveryRecord record) {
  return WithEachName(std::move(record), [](const std::string& name) {
    return FileNameOfRecordForm(name).value_or("");
  });
}

RecoveryRecord WithRecordNames(RecoveryRecord record) {
  return WithEachName(std::move(record),
                      [](const std::string& name) { return RecordFormOfName(name); });
}

// Writes the fields in the order and widths that ParseRecoveryRecord reads them, so the two must
// change together. Nothing is validated here: a record whose figures disagree is still written,
// and refused on parsing.
std::string FormatRecoveryRecord(const RecoveryRecord& record) {
  Writer out;
  out.PutBytes(SIGNATURE.data(), SIGNATURE.size());
  out.Put(std::uint64_t{0});  // the length, filled in below
  out.Put(RECOVERY_RECORD_VERSION);
  out.PutName(record.sourceName);
  out.Put(record.sourceSize);
  out.PutBytes(record.sourceSha256.data(), record.sourceSha256.size());
  out.Put(record.fieldBits);
  out.Put(record.dataCount);
  out.Put(record.recoveryCount);
  out.Put(record.shardSize);
  out.Put(record.stripeBytes);
  out.Put(record.blockBytes);
  for (const auto* group : {&record.files, &record.recoveryFiles}) {
    // Repeats dataCount or recoveryCount from the figures above; the parser refuses a record where
    // they differ.
    out.Put(static_cast<std::uint32_t>(group->size()));
    for (const RecordedFile& file : *group) {
      out.PutName(file.name);
      out.Put(file.size);
      out.PutBytes(file.sha256.data(), file.sha256.size());
      out.Put(static_cast<std::uint32_t>(file.blocks.size()));
      for (const std::uint32_t crc : file.blocks) {
        out.Put(crc);
      }
    }
  }
  std::string& bytes = out.Bytes();
  // Counts the digest that is yet to be appended. The length has to be in place before hashing,
  // because the digest covers it too.
  const std::uint64_t length = bytes.size() + DIGEST_BYTES;
  for (std::size_t i = 0; i < sizeof(length); ++i) {
    bytes[SIGNATURE.size() + i] = static_cast<char>((length >> (8 * i)) & 0xFFU);
  }
  const Digest digest =
      DigestOf(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  out.PutBytes(digest.data(), digest.size());
  // bytes is a reference into the writer, so without the move the whole record would be copied.
  return std::move(bytes);
}

// Needs only the record's first bytes, so a caller can learn the size before reading the rest.
// Zero means that there is no usable length: the prefix is short, the signature differs, or the
// stored length is zero or above the limit.
std::uint64_t RecordLength(std::span<const unsigned char> prefix) {
  if (prefix.size() < RECORD_PREFIX_BYTES ||
      std::memcmp(prefix.data(), SIGNATURE.data(), SIGNATURE.size()) != 0) {
    return 0;
  }
  Reader in(prefix.subspan(SIGNATURE.size()));
  const auto length = in.Get<std::uint64_t>();
  return length > RECORD_MAX_BYTES ? 0 : length;
}

// The input may run on past the record; parsed.length tells how many bytes belong to it.
ParsedRecord ParseRecoveryRecord(std::span<const unsigned char> bytes) {
  ParsedRecord refused;
  if (bytes.size() < RECORD_PREFIX_BYTES) {
    // Input that ends early but shows the full signature counts as a cut record; with fewer bytes
    // than the signature it cannot be recognised as one.
    refused.outcome = bytes.size() >= SIGNATURE.size() &&
                              std::memcmp(bytes.data(), SIGNATURE.data(), SIGNATURE.size()) == 0
                          ? RecordOutcome::Truncated
                          : RecordOutcome::NotARecord;
    return refused;
  }
  if (std::memcmp(bytes.data(), SIGNATURE.data(), SIGNATURE.size()) != 0) {
    return refused;
  }
  const std::uint64_t length = RecordLength(bytes);
  // The signature and prefix size have already passed, so zero can only come from the stored
  // length.
  if (length == 0) {
    refused.outcome = RecordOutcome::TooLarge;
    return refused;
  }
  // Without this lower bound the subtractions that size the body and the reader's range would wrap
  // around.
  if (length < RECORD_PREFIX_BYTES + DIGEST_BYTES) {
    refused.outcome = RecordOutcome::BadFigures;
    return refused;
  }
  if (length > bytes.size()) {
    refused.outcome = RecordOutcome::Truncated;
    return refused;
  }
  const auto body = static_cast<std::size_t>(length) - DIGEST_BYTES;
  // Checked before any field is read, so damaged bytes are reported as BadChecksum and not as some
  // odd name or figure.
  if (DigestOf(bytes.data(), body) != [&] {
        Digest stored{};
        std::memcpy(stored.data(), bytes.data() + body, DIGEST_BYTES);
        return stored;
      }()) {
    refused.outcome = RecordOutcome::BadChecksum;
    return refused;
  }

  // The range ends before the digest, so no field can be read out of it and Left reaches zero
  // exactly when the entries fill the body.
  Reader in(bytes.subspan(RECORD_PREFIX_BYTES, body - RECORD_PREFIX_BYTES));
  const auto refuse = [&](RecordOutcome outcome) {
    refused.outcome = outcome;
    return refused;
  };
  // The layout of what follows depends on the version, so nothing more is read unless it matches.
  if (in.Get<std::uint32_t>() != RECOVERY_RECORD_VERSION) {
    return refuse(in.Failed() ? RecordOutcome::Truncated : RecordOutcome::NewerVersion);
  }
  RecoveryRecord record;
  record.sourceName = in.GetName();
  record.sourceSize = in.Get<std::uint64_t>();
  const std::string sourceDigest = in.GetBytes(DIGEST_BYTES);
  record.fieldBits = in.Get<std::uint16_t>();
  record.dataCount = in.Get<std::uint32_t>();
  record.recoveryCount = in.Get<std::uint32_t>();
  record.shardSize = in.Get<std::uint64_t>();
  record.stripeBytes = in.Get<std::uint32_t>();
  record.blockBytes = in.Get<std::uint32_t>();
  const auto fileCount = in.Get<std::uint32_t>();
  // One test covers all the reads above, since a failure sticks.
  if (in.Failed()) {
    return refuse(RecordOutcome::Truncated);
  }
  if (!IsRecordedName(record.sourceName)) {
    return refuse(RecordOutcome::BadName);
  }
  std::memcpy(record.sourceSha256.data(), sourceDigest.data(), DIGEST_BYTES);
  // The figures must hold before ReadFiles runs, because it takes shardSize as the limit for every
  // entry.
  if (fileCount != record.dataCount || !CodeFiguresAgree(record)) {
    return refuse(RecordOutcome::BadFigures);
  }
  // Holds views of the names inside record, so it is filled only once both lists are complete: a
  // growing vector moves its strings and would leave views of short ones dangling.
  std::set<std::string_view> names;
  const RecordOutcome files = ReadFiles(in, fileCount, record.shardSize, record.files);
  if (files != RecordOutcome::Parsed) {
    return refuse(files);
  }
  const auto recoveryCount = in.Get<std::uint32_t>();
  if (in.Failed()) {
    return refuse(RecordOutcome::Truncated);
  }
  // The limit is applied to the count itself before any recovery entry is read.
  if (recoveryCount != record.recoveryCount || recoveryCount > WIDE_CODE_MAX_SHARDS) {
    return refuse(RecordOutcome::BadFigures);
  }
  const RecordOutcome recovery =
      ReadFiles(in, recoveryCount, WideShardBytes(record.shardSize), record.recoveryFiles);
  if (recovery != RecordOutcome::Parsed) {
    return refuse(recovery);
  }
  for (const auto* group : {&record.files, &record.recoveryFiles}) {
    for (const RecordedFile& file : *group) {
      // Names must differ across the source, the data files and the recovery files together.
      // Comparing record forms is enough, as each file name has only one.
      if (file.name == record.sourceName || !names.insert(file.name).second) {
        return refuse(RecordOutcome::BadName);
      }
    }
  }
  // Bytes left over after the last entry are refused, even though the digest matched.
  if (in.Left() != 0 || !FiguresAgree(record)) {
    return refuse(RecordOutcome::BadFigures);
  }
  ParsedRecord parsed;
  parsed.outcome = RecordOutcome::Parsed;
  parsed.record = std::move(record);
  parsed.length = static_cast<std::size_t>(length);
  return parsed;
}

}  // namespace kelvora
