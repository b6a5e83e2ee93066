#include "engine/recovery/legacy/gf8_recovery.h"

#include <isa-l/erasure_code.h>

#include <algorithm>
#include <memory>

#include "engine/format/path_names.h"
#include "engine/format/recovery_limits.h"

namespace kelvora {

namespace {

constexpr std::size_t STRIPE_SIZE = 64 * 1024;

using Matrix = std::vector<unsigned char>;

// The code's (dataCount + recoveryCount) x dataCount generator: the identity over a Cauchy
// matrix, so any dataCount of its rows can be inverted.
Matrix GeneratorMatrix(int dataCount, int recoveryCount) {
  Matrix matrix(static_cast<std::size_t>((dataCount + recoveryCount) * dataCount));
  gf_gen_cauchy1_matrix(matrix.data(), dataCount + recoveryCount, dataCount);
  return matrix;
}

// A shard being written: its open file, its path for messages, and its length of data.
struct ShardOutput {
  OutputFile* file;
  std::string path;
  std::uint64_t length;
};

// Streams every stripe of `inputs` through `rows` (outputs.size() rows of inputs.size()
// coefficients) into `outputs`, hashing what it writes; stops before a stripe when keepGoing
// asks it to.
RecoveryResult RunCode(const std::vector<ShardFile>& inputs, const Matrix& rows,
                       const std::vector<ShardOutput>& outputs, std::uint32_t shardSize,
                       const KeepGoing& keepGoing) {
  RecoveryResult result;
  const auto k = static_cast<int>(inputs.size());
  const auto n = static_cast<int>(outputs.size());
  std::vector<InputFile> readers(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (readers[i].OpenInSet(inputs[i].path) != OpenForReading::Opened) {
      return RecoveryResult{RecoveryOutcome::NotOpened, inputs[i].path, {}};
    }
  }

  std::vector<unsigned char> tables(static_cast<std::size_t>(32 * k * n));
  ec_init_tables(k, n, const_cast<unsigned char*>(rows.data()), tables.data());
  const auto buffers = std::make_unique_for_overwrite<unsigned char[]>(
      STRIPE_SIZE * static_cast<std::size_t>(k + n));
  std::vector<unsigned char*> in(inputs.size());
  std::vector<unsigned char*> out(outputs.size());
  for (int i = 0; i < k; ++i) {
    in[static_cast<std::size_t>(i)] = buffers.get() + STRIPE_SIZE * static_cast<std::size_t>(i);
  }
  for (int i = 0; i < n; ++i) {
    out[static_cast<std::size_t>(i)] =
        buffers.get() + STRIPE_SIZE * static_cast<std::size_t>(k + i);
  }
  std::vector<Sha256> hashes(outputs.size());

  for (std::uint64_t at = 0; at < shardSize; at += STRIPE_SIZE) {
    if (!GoOn(keepGoing)) {
      return RecoveryResult{RecoveryOutcome::Cancelled, {}, {}};
    }
    const auto stripe =
        static_cast<std::size_t>(std::min<std::uint64_t>(STRIPE_SIZE, shardSize - at));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const std::uint64_t dataLeft = inputs[i].length > at ? inputs[i].length - at : 0;
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(stripe, dataLeft));
      bool failed = false;
      char* const bytes = reinterpret_cast<char*>(in[i]);
      if (readers[i].Read(bytes, wanted, failed) != wanted) {
        return RecoveryResult{RecoveryOutcome::ReadFailed, inputs[i].path, {}};
      }
      std::fill(bytes + wanted, bytes + stripe, char{0});
    }
    ec_encode_data(static_cast<int>(stripe), k, n, tables.data(), in.data(), out.data());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      const std::uint64_t dataLeft = outputs[i].length > at ? outputs[i].length - at : 0;
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(stripe, dataLeft));
      const char* const bytes = reinterpret_cast<const char*>(out[i]);
      if (!outputs[i].file->Write(bytes, count)) {
        return RecoveryResult{RecoveryOutcome::WriteFailed, outputs[i].path, {}};
      }
      hashes[i].Update(bytes, count);
    }
  }
  for (Sha256& hash : hashes) {
    result.digests.push_back(hash.Finish());
  }
  return result;
}

}  // namespace

RecoveryResult WriteRecoveryParts(const std::vector<ShardFile>& data,
                                  const std::vector<std::string>& recovery, std::uint32_t shardSize,
                                  const KeepGoing& keepGoing, CreateMode mode,
                                  const std::vector<FileIdentity>& keep) {
  const auto k = static_cast<int>(data.size());
  const auto m = static_cast<int>(recovery.size());
  if (k == 0 || k + m > MAX_SHARDS) {
    return RecoveryResult{RecoveryOutcome::TooManyShards, {}, {}};
  }
  const Matrix generator = GeneratorMatrix(k, m);
  // The coding rows follow the identity rows.
  const Matrix rows(generator.begin() + k * k, generator.end());
  std::vector<OutputFile> files(recovery.size());
  std::vector<ShardOutput> outputs;
  for (std::size_t i = 0; i < recovery.size(); ++i) {
    if (!files[i].Create(recovery[i], mode, keep)) {
      for (std::size_t created = 0; created < i; ++created) {
        static_cast<void>(files[created].Close());
        static_cast<void>(RemoveFile(recovery[created]));
      }
      return RecoveryResult{RecoveryOutcome::NotCreated, recovery[i], {}};
    }
    outputs.push_back(ShardOutput{&files[i], recovery[i], shardSize});
  }
  RecoveryResult result = RunCode(data, rows, outputs, shardSize, keepGoing);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].Close() && result.outcome == RecoveryOutcome::Done) {
      result = RecoveryResult{RecoveryOutcome::WriteFailed, recovery[i], {}};
    }
  }
  // Recovery parts that were not all written in full are of no use: none is left.
  if (result.outcome != RecoveryOutcome::Done) {
    for (const std::string& path : recovery) {
      static_cast<void>(RemoveFile(path));
    }
  }
  return result;
}

RecoveryResult RebuildShards(const std::vector<ShardFile>& shards, int dataCount,
                             const std::vector<int>& lost, const std::vector<OutputFile*>& outputs,
                             std::uint32_t shardSize, const KeepGoing& keepGoing) {
  const auto total = static_cast<int>(shards.size());
  const int k = dataCount;
  if (k <= 0 || total > MAX_SHARDS || total < k) {
    return RecoveryResult{RecoveryOutcome::TooManyShards, {}, {}};
  }
  std::vector<int> survivors;
  for (int i = 0; i < total && static_cast<int>(survivors.size()) < k; ++i) {
    if (std::find(lost.begin(), lost.end(), i) == lost.end()) {
      survivors.push_back(i);
    }
  }
  if (static_cast<int>(survivors.size()) < k) {
    return RecoveryResult{RecoveryOutcome::TooManyLost, {}, {}};
  }

  // The survivors' rows of the generator, inverted, give the data shards from the survivors;
  // a lost recovery part is its generator row times that inverse.
  const Matrix generator = GeneratorMatrix(k, total - k);
  const auto uk = static_cast<std::size_t>(k);
  Matrix chosen(uk * uk);
  for (std::size_t r = 0; r < uk; ++r) {
    std::copy_n(generator.begin() +
                    static_cast<std::ptrdiff_t>(static_cast<std::size_t>(survivors[r]) * uk),
                uk, chosen.begin() + static_cast<std::ptrdiff_t>(r * uk));
  }
  Matrix inverse(uk * uk);
  if (gf_invert_matrix(chosen.data(), inverse.data(), k) != 0) {
    return RecoveryResult{RecoveryOutcome::TooManyLost, {}, {}};
  }
  Matrix rows;
  std::vector<ShardOutput> targets;
  for (std::size_t i = 0; i < lost.size(); ++i) {
    const auto shard = static_cast<std::size_t>(lost[i]);
    for (std::size_t c = 0; c < uk; ++c) {
      unsigned char value = 0;
      for (std::size_t j = 0; j < uk; ++j) {
        value ^= gf_mul(generator[shard * uk + j], inverse[j * uk + c]);
      }
      rows.push_back(value);
    }
    targets.push_back(ShardOutput{outputs[i], shards[shard].path, shards[shard].length});
  }
  std::vector<ShardFile> inputs;
  for (const int s : survivors) {
    inputs.push_back(shards[static_cast<std::size_t>(s)]);
  }
  return RunCode(inputs, rows, targets, shardSize, keepGoing);
}

}  // namespace kelvora
