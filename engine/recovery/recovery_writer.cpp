/*
 * Encodes a set's recovery shards one stripe row at a time, then appends the same record and
 * footer to each part. EncodeRecoveryShards pulls data through a DataFileBytes, either the files
 * themselves or the source they are cut from, and leaves the parts open in an EncodedShards.
 * EndRecoveryParts must follow, once the digests of the data files are known, to write the tail
 * and close them. The running hashes pass from one step to the other, so no part is read back.
 * Until a part set is finished, EncodedShards::created tells how many files a failure has to
 * remove.
 */
#include "engine/recovery/recovery_writer.h"

#include <algorithm>
#include <optional>
#include <span>

#include "engine/format/path_names.h"
#include "engine/format/set_names.h"

namespace kelvora {

namespace {

// The data files read one after another, each from its first byte: a stripe row reads the next
// stripe of each.
class SetFileBytes final : public DataFileBytes {
 public:
  explicit SetFileBytes(const std::vector<WideShard>& data) : m_data(data), m_files(data.size()) {}
  [[nodiscard]] std::optional<std::size_t> Open() {
    for (std::size_t i = 0; i < m_files.size(); ++i) {
      if (m_files[i].Open(m_data[i].path) != OpenForReading::Opened) {
        // The index goes back to the caller so that it can name the file that did not open.
        return i;
      }
    }
    return std::nullopt;
  }
  [[nodiscard]] bool Read(std::size_t file, std::uint64_t /*offset*/, char* bytes,
                          std::size_t count) override {
    bool failed = false;
    // The offset is ignored because each file is read straight through: calls for one file must
    // come in order and without gaps. A count of 0, asked for once a file has ended, succeeds.
    return m_files[file].Read(bytes, count, failed) == count;
  }
  [[nodiscard]] std::string PathOf(std::size_t file) const override { return m_data[file].path; }

 private:
  // Held by reference, so the caller's vector must outlive this object.
  const std::vector<WideShard>& m_data;
  std::vector<InputFile> m_files;
};

}  // namespace

bool SplitSourceBytes::Open(const std::string& sourcePath) {
  m_path = sourcePath;
  return m_source.Open(sourcePath) == OpenForReading::Opened;
}

bool SplitSourceBytes::Read(std::size_t file, std::uint64_t offset, char* bytes,
                            std::size_t count) {
  // A read may straddle the end of the head. With a 100-byte head, 300 bytes from offset 0 are 100
  // from the head and 200 from the source's start.
  if (file == 0 && offset < m_head.size()) {
    const auto fromHead =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, m_head.size() - offset));
    std::copy_n(m_head.data() + offset, fromHead, bytes);
    bytes += fromHead;
    count -= fromHead;
    offset += fromHead;
  }
  bool failed = false;
  // The head shifts every later file back in the source: with shards of 1000 bytes and that head,
  // offset 50 of file 2 is source byte 1950. When the head alone met the request this figure can
  // wrap, but count is then 0 and it is not used.
  const std::uint64_t at = file * m_shardSize + offset - m_head.size();
  return count == 0 || m_source.ReadAt(at, bytes, count, failed) == count;
}

void RemoveRecoveryParts(EncodedShards& shards) {
  for (std::size_t j = 0; j < shards.created; ++j) {
    static_cast<void>(shards.files[j].Close());
    static_cast<void>(RemoveFile(shards.paths[j]));
  }
  // With the count at 0, a second call does nothing.
  shards.created = 0;
}

std::unique_ptr<EncodedShards> EncodeRecoveryShards(const std::vector<std::uint64_t>& lengths,
                                                    std::uint64_t shardSize, DataFileBytes& bytes,
                                                    const std::vector<std::string>& recoveryPaths,
                                                    const KeepGoing& keepGoing, CreateMode mode,
                                                    const std::vector<FileIdentity>& keep) {
  auto shards = std::make_unique<EncodedShards>();
  const std::size_t k = lengths.size();
  const std::size_t r = recoveryPaths.size();
  // Each failure goes through here, so the parts created so far are removed before the outcome is
  // returned. The lambda moves shards out, so nothing may use it afterwards.
  const auto fail = [&](WideCodeOutcome outcome, const std::string& path) {
    RemoveRecoveryParts(*shards);
    shards->outcome = WideCodeResult{outcome, path, {}};
    return std::move(shards);
  };
  const std::optional<WideCode> code = WideCode::Create(static_cast<int>(k), static_cast<int>(r));
  if (!code || shardSize == 0 || shardSize > RECORD_MAX_SHARD_BYTES) {
    return fail(WideCodeOutcome::BadCounts, {});
  }
  // Room for the data files as well as the parts, since the reader behind `bytes` may hold each of
  // them open.
  AllowOpenFiles(k + r);
  shards->paths = recoveryPaths;
  shards->files = std::vector<OutputFile>(r);
  for (std::size_t j = 0; j < r; ++j) {
    if (!shards->files[j].Create(recoveryPaths[j], mode, keep)) {
      // Only what this call created may be removed: the one that failed is someone else's.
      return fail(WideCodeOutcome::NotCreated, recoveryPaths[j]);
    }
    shards->created = j + 1;
  }
  shards->stripeBytes = WideStripeBytes(k + r);
  const StripeBuffers buffers(k + r, shards->stripeBytes);
  if (!buffers.Allocated()) {
    return fail(WideCodeOutcome::Unavailable, {});
  }
  const std::vector<unsigned char*>& stripes = buffers.Pointers();
  std::vector<BlockChecksummer> dataBlocks(k);
  std::vector<BlockChecksummer> recoveryBlocks(r);
  shards->hashes = std::vector<Sha256>(r);
  const std::uint64_t shardBytes = WideShardBytes(shardSize);
  for (std::uint64_t at = 0; at < shardBytes; at += shards->stripeBytes) {
    if (!GoOn(keepGoing)) {
      return fail(WideCodeOutcome::Cancelled, {});
    }
    // The last row may be shorter: a shard of 150,000 bytes in stripes of 65,536 ends with a row
    // of 18,928.
    const auto stripe =
        static_cast<std::size_t>(std::min<std::uint64_t>(shards->stripeBytes, shardBytes - at));
    for (std::size_t i = 0; i < k; ++i) {
      const std::uint64_t length = std::min(lengths[i], shardSize);
      // Bytes this file still has in the row. A file of 100,000 bytes gives 34,464 in the row at
      // 65,536 and 0 in later rows; testing length against at first keeps the subtraction from
      // wrapping.
      const auto wanted =
          static_cast<std::size_t>(std::min<std::uint64_t>(stripe, length > at ? length - at : 0));
      char* const data = reinterpret_cast<char*>(stripes[i]);
      if (!bytes.Read(i, at, data, wanted)) {
        return fail(WideCodeOutcome::ReadFailed, bytes.PathOf(i));
      }
      // Only the file's own bytes are summed, not the padding, so the checksums match the file as
      // it stands on disk.
      dataBlocks[i].Update(stripes[i], wanted);
      // The buffers are reused from row to row, so the rest must be cleared: the code treats a
      // short file as if it went on in zeros, and old bytes there would spoil the recovery shards.
      std::fill(data + wanted, data + stripe, char{0});
    }
    // The first k buffers are the input and the r after them receive the recovery stripes.
    code->Encode(std::span(stripes).first(k), std::span(stripes).subspan(k), stripe);
    for (std::size_t j = 0; j < r; ++j) {
      const char* const shard = reinterpret_cast<const char*>(stripes[k + j]);
      if (!shards->files[j].Write(shard, stripe)) {
        return fail(WideCodeOutcome::WriteFailed, recoveryPaths[j]);
      }
      shards->hashes[j].Update(shard, stripe);
      recoveryBlocks[j].Update(stripes[k + j], stripe);
    }
  }
  for (BlockChecksummer& blocks : dataBlocks) {
    shards->dataBlocks.push_back(blocks.Finish());
  }
  for (BlockChecksummer& blocks : recoveryBlocks) {
    shards->recoveryBlocks.push_back(blocks.Finish());
  }
  return shards;
}

WideCodeResult EndRecoveryParts(EncodedShards& shards, const RecoverySetInput& input) {
  const std::size_t r = shards.created;
  const std::uint64_t shardBytes = WideShardBytes(input.shardSize);
  std::vector<RecordedFile> recoveryFiles;
  for (std::size_t j = 0; j < r; ++j) {
    // Current() gives the digest of the shard alone, which the record needs, and leaves the hash
    // open to take the tail later.
    recoveryFiles.push_back(RecordedFile{FileNameOf(shards.paths[j]), shardBytes,
                                         shards.hashes[j].Current(),
                                         std::move(shards.recoveryBlocks[j])});
  }
  const std::string tail = RecoveryPartTail(input, shards.stripeBytes, std::move(shards.dataBlocks),
                                            std::move(recoveryFiles));
  WideCodeResult result;
  for (std::size_t j = 0; j < r; ++j) {
    // If one part fails, the parts already closed are removed too, because created still counts
    // them all.
    if (!shards.files[j].Write(tail.data(), tail.size()) || !shards.files[j].Close()) {
      RemoveRecoveryParts(shards);
      return WideCodeResult{WideCodeOutcome::WriteFailed, shards.paths[j], {}};
    }
    // The tail goes into the same hash, so the returned digest covers the whole part as a checksum
    // file lists it.
    shards.hashes[j].Update(tail.data(), tail.size());
    result.digests.push_back(shards.hashes[j].Finish());
  }
  // The parts are complete now, and a later RemoveRecoveryParts must not delete them.
  shards.created = 0;
  return result;
}

WideCodeResult WriteRecoverySet(const RecoverySetInput& input, const KeepGoing& keepGoing,
                                CreateMode mode, const std::vector<FileIdentity>& keep) {
  const std::size_t k = input.data.size();
  // Checked before anything is opened or created, so bad figures leave no trace on disk. The
  // digest count matters because the record takes one digest for each data file.
  if (!WideCode::Create(static_cast<int>(k), static_cast<int>(input.recoveryPaths.size())) ||
      input.digests.size() != k || input.shardSize == 0 ||
      input.shardSize > RECORD_MAX_SHARD_BYTES) {
    return WideCodeResult{WideCodeOutcome::BadCounts, {}, {}};
  }
  // The data files are opened before EncodeRecoveryShards raises the limit itself, so it has to be
  // raised here first.
  AllowOpenFiles(k + input.recoveryPaths.size());
  SetFileBytes files(input.data);
  if (const std::optional<std::size_t> missing = files.Open()) {
    return WideCodeResult{WideCodeOutcome::NotOpened, input.data[*missing].path, {}};
  }
  std::vector<std::uint64_t> lengths;
  for (const WideShard& shard : input.data) {
    lengths.push_back(shard.length);
  }
  const std::unique_ptr<EncodedShards> shards = EncodeRecoveryShards(
      lengths, input.shardSize, files, input.recoveryPaths, keepGoing, mode, keep);
  // On failure the encoder has already removed its parts, so the outcome is passed on as it is.
  if (shards->outcome.outcome != WideCodeOutcome::Done) {
    return shards->outcome;
  }
  return EndRecoveryParts(*shards, input);
}

}  // namespace kelvora
