// Writing a set's recovery parts in two steps: the shards, encoded a stripe row at a time from
// the data files' bytes wherever they are read from, then the record that ends each part once
// the set's digests are known. A split encodes the shards from its source while it writes the
// set, so the set is not read again once written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/copy/keep_going.h"
#include "engine/fs/file_io.h"
#include "engine/integrity/block_checksums.h"
#include "engine/integrity/checksum.h"
#include "engine/recovery/recovery_set.h"
#include "engine/recovery/wide_code.h"

namespace kelvora {

// Where an encoding reads the data files' bytes: each file's stripes come in order, from its
// first byte; Read fills `count` bytes of file `file` from `offset`, false when it cannot.
class DataFileBytes {
 public:
  virtual ~DataFileBytes() = default;
  [[nodiscard]] virtual bool Read(std::size_t file, std::uint64_t offset, char* bytes,
                                  std::size_t count) = 0;
  // The path a failure to read file `file` is told with.
  [[nodiscard]] virtual std::string PathOf(std::size_t file) const = 0;
};

// The bytes of a split's files taken from its source: file i holds the source's bytes from
// i × shardSize − head.size() on, and the first file starts with `head` (the head part's header,
// as the finished head part holds it).
class SplitSourceBytes final : public DataFileBytes {
 public:
  SplitSourceBytes(std::string head, std::uint64_t shardSize) noexcept
      : m_head(std::move(head)), m_shardSize(shardSize) {}
  [[nodiscard]] bool Open(const std::string& sourcePath);
  [[nodiscard]] bool Read(std::size_t file, std::uint64_t offset, char* bytes,
                          std::size_t count) override;
  [[nodiscard]] std::string PathOf(std::size_t /*file*/) const override { return m_path; }

 private:
  InputFile m_source;
  std::string m_path;
  std::string m_head;
  std::uint64_t m_shardSize;
};

// The recovery parts while their shards are written: open, each with the digest of what it
// holds so far and the block checksums of its shard and of every data file read.
struct EncodedShards {
  WideCodeResult outcome;  // Done when every shard is written in full
  std::size_t stripeBytes = 0;
  std::vector<std::string> paths;
  std::vector<OutputFile> files;
  std::size_t created = 0;  // the parts created and neither finished nor removed
  std::vector<Sha256> hashes;
  std::vector<std::vector<std::uint32_t>> dataBlocks;
  std::vector<std::vector<std::uint32_t>> recoveryBlocks;
};

// Creates the recovery parts at recoveryPaths (as `mode` allows, none a file of `keep`) and
// writes their shards from the data files of `lengths` bytes (each at most shardSize), asking
// keepGoing before each stripe row. A failure or a stop removes every part it created.
[[nodiscard]] std::unique_ptr<EncodedShards> EncodeRecoveryShards(
    const std::vector<std::uint64_t>& lengths, std::uint64_t shardSize, DataFileBytes& bytes,
    const std::vector<std::string>& recoveryPaths, const KeepGoing& keepGoing, CreateMode mode,
    const std::vector<FileIdentity>& keep);

// Ends each part with the record of `input` and closes it: the digests of the whole parts, or
// a failure, which removes every part.
[[nodiscard]] WideCodeResult EndRecoveryParts(EncodedShards& shards, const RecoverySetInput& input);

// Removes the parts of `shards`, closed first.
void RemoveRecoveryParts(EncodedShards& shards);

}  // namespace kelvora
