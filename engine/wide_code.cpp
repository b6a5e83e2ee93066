#include "engine/wide_code.h"

extern "C" {
#include <gf_complete.h>
}

#include <algorithm>
#include <memory>
#include <new>
#include <thread>

namespace kelvora {

namespace {

constexpr std::size_t MAX_STRIPE = 64 * 1024;
constexpr std::size_t MIN_STRIPE = 4 * 1024;
constexpr std::size_t ROW_BUDGET = 64 * 1024 * 1024;
// The slice of a stripe worked on at once: the outputs' slices stay in the cache while every
// input's slice is added to them.
constexpr std::size_t SLICE = 8 * 1024;
// Below this much multiplying per row a second thread costs more than it saves.
constexpr std::size_t THREADED_WORK = 4 * 1024 * 1024;

// GF(2^16) as gf-complete sets it up by default (split tables, SIMD region multiply). Set up
// once; its tables are only read afterwards, so any thread may use it.
gf_t* Field() {
  static gf_t field;
  static const bool ready = gf_init_easy(&field, 16) != 0;
  return ready ? &field : nullptr;
}

std::uint16_t Mul(std::uint16_t a, std::uint16_t b) {
  gf_t* const field = Field();
  return static_cast<std::uint16_t>(field->multiply.w32(field, a, b));
}

std::uint16_t Div(std::uint16_t a, std::uint16_t b) {
  gf_t* const field = Field();
  return static_cast<std::uint16_t>(field->divide.w32(field, a, b));
}

// dst (+)= value * src over `bytes` bytes of 16-bit symbols.
void MulRegion(const unsigned char* src, unsigned char* dst, std::uint16_t value,
               std::size_t bytes, bool add) {
  gf_t* const field = Field();
  field->multiply_region.w32(field, const_cast<unsigned char*>(src), dst, value,
                             static_cast<int>(bytes), add ? 1 : 0);
}

// The field elements of data shard i and recovery shard j: all distinct, so every square
// submatrix of the Cauchy matrix 1 / (x_j + y_i) can be inverted.
std::uint16_t DataElement(int i) { return static_cast<std::uint16_t>(i); }
std::uint16_t RecoveryElement(int j) { return static_cast<std::uint16_t>(65535 - j); }

// Runs work(begin, end) over [0, bytes) cut into slices, on two threads when the row is large
// enough to be worth it; slice boundaries stay 16-byte aligned.
template <typename Work>
void ForSlices(std::size_t bytes, std::size_t workPerByte, const Work& work) {
  const auto run = [&](std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; at += SLICE) {
      work(at, std::min(to, at + SLICE));
    }
  };
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  if (cores < 2 || bytes < 2 * SLICE || bytes * workPerByte < THREADED_WORK) {
    run(0, bytes);
    return;
  }
  const std::size_t half = (bytes / 2 + SLICE - 1) / SLICE * SLICE;
  std::thread second(run, half, bytes);
  run(0, half);
  second.join();
}

}  // namespace

bool WideRebuildPlan::Reads(int shard, int dataCount) const {
  if (shard < dataCount) {
    const bool lost = std::binary_search(lostData.begin(), lostData.end(), shard);
    // Lost recovery shards alone need every data shard; lost data shards need the others.
    return !lost && (!lostData.empty() || !lostRecovery.empty());
  }
  return std::find(standIns.begin(), standIns.end(), shard - dataCount) != standIns.end();
}

std::optional<WideCode> WideCode::Create(int dataCount, int recoveryCount) {
  if (dataCount < 1 || recoveryCount < 1 || dataCount > WIDE_CODE_MAX_SHARDS - recoveryCount ||
      Field() == nullptr) {
    return std::nullopt;
  }
  return WideCode(dataCount, recoveryCount);
}

WideCode::WideCode(int dataCount, int recoveryCount)
    : m_dataCount(dataCount), m_recoveryCount(recoveryCount) {
  m_coefficients.resize(static_cast<std::size_t>(recoveryCount) *
                        static_cast<std::size_t>(dataCount));
  std::size_t at = 0;
  for (int j = 0; j < recoveryCount; ++j) {
    for (int i = 0; i < dataCount; ++i) {
      m_coefficients[at++] =
          Div(1, static_cast<std::uint16_t>(RecoveryElement(j) ^ DataElement(i)));
    }
  }
}

void WideCode::Encode(std::span<const unsigned char* const> data,
                      std::span<unsigned char* const> recovery, std::size_t bytes) const {
  const auto work = data.size() * recovery.size();
  ForSlices(bytes, work, [&](std::size_t from, std::size_t to) {
    for (int i = 0; i < m_dataCount; ++i) {
      const unsigned char* const in = data[static_cast<std::size_t>(i)] + from;
      for (int j = 0; j < m_recoveryCount; ++j) {
        MulRegion(in, recovery[static_cast<std::size_t>(j)] + from, Coefficient(j, i), to - from,
                  i > 0);
      }
    }
  });
}

WideCodeOutcome WideCode::Plan(std::span<const int> lost, WideRebuildPlan& plan) const {
  plan = WideRebuildPlan{};
  std::vector<int> sorted(lost.begin(), lost.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (const int shard : sorted) {
    if (shard < 0 || shard >= m_dataCount + m_recoveryCount) {
      return WideCodeOutcome::BadCounts;
    }
  }
  if (static_cast<int>(sorted.size()) > m_recoveryCount) {
    return WideCodeOutcome::TooManyLost;
  }
  for (const int shard : sorted) {
    if (shard < m_dataCount) {
      plan.lostData.push_back(shard);
    } else {
      plan.lostRecovery.push_back(shard - m_dataCount);
    }
  }
  for (int j = 0; j < m_recoveryCount && plan.standIns.size() < plan.lostData.size(); ++j) {
    if (!std::binary_search(plan.lostRecovery.begin(), plan.lostRecovery.end(), j)) {
      plan.standIns.push_back(j);
    }
  }

  // The stand-ins' rows restricted to the lost data shards form the Cauchy matrix
  // a[t][l] = 1 / (x_t + y_l); its inverse has the closed form
  // b[l][t] = X(y_l) Y(x_t) / (X'(x_t) Y'(y_l) (x_t + y_l)), where X(u) = prod (u + x_t),
  // Y(u) = prod (u + y_l), and the primes are the products without the root's own factor.
  const std::size_t e = plan.lostData.size();
  std::vector<std::uint16_t> x(e);
  std::vector<std::uint16_t> y(e);
  for (std::size_t t = 0; t < e; ++t) {
    x[t] = RecoveryElement(plan.standIns[t]);
    y[t] = DataElement(plan.lostData[t]);
  }
  std::vector<std::uint16_t> xAtY(e, 1);   // X(y_l)
  std::vector<std::uint16_t> yAtX(e, 1);   // Y(x_t)
  std::vector<std::uint16_t> xPrime(e, 1);  // X'(x_t)
  std::vector<std::uint16_t> yPrime(e, 1);  // Y'(y_l)
  for (std::size_t a = 0; a < e; ++a) {
    for (std::size_t b = 0; b < e; ++b) {
      xAtY[a] = Mul(xAtY[a], static_cast<std::uint16_t>(y[a] ^ x[b]));
      yAtX[a] = Mul(yAtX[a], static_cast<std::uint16_t>(x[a] ^ y[b]));
      if (a != b) {
        xPrime[a] = Mul(xPrime[a], static_cast<std::uint16_t>(x[a] ^ x[b]));
        yPrime[a] = Mul(yPrime[a], static_cast<std::uint16_t>(y[a] ^ y[b]));
      }
    }
  }
  plan.inverse.resize(e * e);
  for (std::size_t l = 0; l < e; ++l) {
    for (std::size_t t = 0; t < e; ++t) {
      const std::uint16_t numerator = Mul(xAtY[l], yAtX[t]);
      const std::uint16_t denominator =
          Mul(Mul(xPrime[t], yPrime[l]), static_cast<std::uint16_t>(x[t] ^ y[l]));
      plan.inverse[l * e + t] = Div(numerator, denominator);
    }
  }
  return WideCodeOutcome::Done;
}

void WideCode::Rebuild(const WideRebuildPlan& plan, std::span<unsigned char* const> shards,
                       std::size_t bytes) const {
  const std::size_t e = plan.lostData.size();
  const auto k = static_cast<std::size_t>(m_dataCount);
  const std::size_t work = e * k + plan.lostRecovery.size() * k;
  ForSlices(bytes, work, [&](std::size_t from, std::size_t to) {
    const std::size_t length = to - from;
    if (e > 0) {
      // Syndromes: each stand-in minus what the surviving data shards put into it leaves what
      // the lost data shards put into it.
      thread_local std::vector<unsigned char> scratch;
      scratch.resize(e * SLICE);
      for (std::size_t t = 0; t < e; ++t) {
        const unsigned char* const standIn = shards[k + static_cast<std::size_t>(plan.standIns[t])];
        std::copy_n(standIn + from, length, scratch.data() + t * SLICE);
      }
      for (int i = 0; i < m_dataCount; ++i) {
        if (std::binary_search(plan.lostData.begin(), plan.lostData.end(), i)) {
          continue;
        }
        const unsigned char* const in = shards[static_cast<std::size_t>(i)] + from;
        for (std::size_t t = 0; t < e; ++t) {
          MulRegion(in, scratch.data() + t * SLICE, Coefficient(plan.standIns[t], i), length,
                    true);
        }
      }
      for (std::size_t l = 0; l < e; ++l) {
        unsigned char* const out = shards[static_cast<std::size_t>(plan.lostData[l])] + from;
        for (std::size_t t = 0; t < e; ++t) {
          MulRegion(scratch.data() + t * SLICE, out, plan.inverse[l * e + t], length, t > 0);
        }
      }
    }
    // Lost recovery shards are encoded again from the data shards, now all present.
    for (std::size_t i = 0; i < k && !plan.lostRecovery.empty(); ++i) {
      for (const int j : plan.lostRecovery) {
        MulRegion(shards[i] + from, shards[k + static_cast<std::size_t>(j)] + from,
                  Coefficient(j, static_cast<int>(i)), length, i > 0);
      }
    }
  });
}

std::size_t WideStripeBytes(std::size_t shards) {
  std::size_t stripe = MAX_STRIPE;
  while (stripe > MIN_STRIPE && stripe * shards > ROW_BUDGET) {
    stripe /= 2;
  }
  return stripe;
}

namespace {

// Aligned stripe buffers, one per shard of the code.
class StripeBuffers {
 public:
  StripeBuffers(std::size_t count, std::size_t stripe)
      : m_stripe(stripe),
        m_memory(static_cast<unsigned char*>(
            ::operator new(count * stripe, std::align_val_t{64}, std::nothrow))) {
    if (m_memory != nullptr) {
      for (std::size_t i = 0; i < count; ++i) {
        m_pointers.push_back(m_memory + i * stripe);
      }
    }
  }
  ~StripeBuffers() { ::operator delete(m_memory, std::align_val_t{64}, std::nothrow); }
  StripeBuffers(const StripeBuffers&) = delete;
  StripeBuffers& operator=(const StripeBuffers&) = delete;

  [[nodiscard]] bool Allocated() const { return m_memory != nullptr; }
  [[nodiscard]] const std::vector<unsigned char*>& Pointers() const { return m_pointers; }

 private:
  std::size_t m_stripe;
  unsigned char* m_memory;
  std::vector<unsigned char*> m_pointers;
};

// A shard being written: its open file, its path for messages, and its length.
struct ShardOutput {
  int shard;
  OutputFile* file;
  std::string path;
  std::uint64_t length;
};

// A shard being read: its open file, its path and its length of data.
struct ShardInput {
  int shard;
  std::string path;
  std::uint64_t length;
};

// Streams every stripe row: reads `inputs` into their shards' stripes (zero padded), lets
// `code` fill the outputs' stripes, and writes and hashes those.
template <typename Code>
WideCodeResult StreamRows(std::size_t shardCount, const std::vector<ShardInput>& inputs,
                          const std::vector<ShardOutput>& outputs, std::uint64_t shardSize,
                          const KeepGoing& keepGoing, const Code& code) {
  std::vector<InputFile> readers(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (readers[i].Open(inputs[i].path) != OpenForReading::Opened) {
      return WideCodeResult{WideCodeOutcome::NotOpened, inputs[i].path, {}};
    }
  }
  const std::size_t stripeBytes = WideStripeBytes(shardCount);
  const StripeBuffers buffers(shardCount, stripeBytes);
  if (!buffers.Allocated()) {
    return WideCodeResult{WideCodeOutcome::Unavailable, {}, {}};
  }
  const std::vector<unsigned char*>& stripes = buffers.Pointers();
  std::vector<Sha256> hashes(outputs.size());
  const std::uint64_t codeBytes = WideShardBytes(shardSize);
  for (std::uint64_t at = 0; at < codeBytes; at += stripeBytes) {
    if (!GoOn(keepGoing)) {
      return WideCodeResult{WideCodeOutcome::Cancelled, {}, {}};
    }
    const auto stripe =
        static_cast<std::size_t>(std::min<std::uint64_t>(stripeBytes, codeBytes - at));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const std::uint64_t dataLeft = inputs[i].length > at ? inputs[i].length - at : 0;
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(stripe, dataLeft));
      bool failed = false;
      char* const bytes = reinterpret_cast<char*>(stripes[static_cast<std::size_t>(inputs[i].shard)]);
      if (readers[i].Read(bytes, wanted, failed) != wanted) {
        return WideCodeResult{WideCodeOutcome::ReadFailed, inputs[i].path, {}};
      }
      std::fill(bytes + wanted, bytes + stripe, char{0});
    }
    code(stripes, stripe);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      const std::uint64_t dataLeft = outputs[i].length > at ? outputs[i].length - at : 0;
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(stripe, dataLeft));
      const char* const bytes =
          reinterpret_cast<const char*>(stripes[static_cast<std::size_t>(outputs[i].shard)]);
      if (!outputs[i].file->Write(bytes, count)) {
        return WideCodeResult{WideCodeOutcome::WriteFailed, outputs[i].path, {}};
      }
      hashes[i].Update(bytes, count);
    }
  }
  WideCodeResult result;
  for (Sha256& hash : hashes) {
    result.digests.push_back(hash.Finish());
  }
  return result;
}

}  // namespace

WideCodeResult WriteWideRecovery(const std::vector<WideShard>& data,
                                 const std::vector<std::string>& recovery, std::uint64_t shardSize,
                                 const KeepGoing& keepGoing) {
  const std::optional<WideCode> code =
      WideCode::Create(static_cast<int>(data.size()), static_cast<int>(recovery.size()));
  if (!code) {
    return WideCodeResult{WideCodeOutcome::BadCounts, {}, {}};
  }
  std::vector<ShardInput> inputs;
  for (std::size_t i = 0; i < data.size(); ++i) {
    inputs.push_back(ShardInput{static_cast<int>(i), data[i].path,
                                std::min(data[i].length, shardSize)});
  }
  std::vector<OutputFile> files(recovery.size());
  std::vector<ShardOutput> outputs;
  WideCodeResult result;
  for (std::size_t j = 0; j < recovery.size() && result.outcome == WideCodeOutcome::Done; ++j) {
    if (!files[j].Create(recovery[j])) {
      // Only what this call created may be removed: the one that failed is someone else's.
      for (std::size_t created = 0; created < j; ++created) {
        static_cast<void>(files[created].Close());
        static_cast<void>(RemoveFile(recovery[created]));
      }
      return WideCodeResult{WideCodeOutcome::NotCreated, recovery[j], {}};
    }
    outputs.push_back(ShardOutput{static_cast<int>(data.size() + j), &files[j], recovery[j],
                                  WideShardBytes(shardSize)});
  }
  const std::size_t k = data.size();
  result = StreamRows(k + recovery.size(), inputs, outputs, shardSize, keepGoing,
                      [&](const std::vector<unsigned char*>& stripes, std::size_t bytes) {
                        code->Encode(std::span(stripes).first(k), std::span(stripes).subspan(k),
                                     bytes);
                      });
  for (std::size_t j = 0; j < files.size(); ++j) {
    if (!files[j].Close() && result.outcome == WideCodeOutcome::Done) {
      result = WideCodeResult{WideCodeOutcome::WriteFailed, recovery[j], {}};
    }
  }
  // Recovery shards that were not all written in full are of no use: none is left.
  if (result.outcome != WideCodeOutcome::Done) {
    for (const std::string& path : recovery) {
      static_cast<void>(RemoveFile(path));
    }
  }
  return result;
}

WideCodeResult RebuildWideShards(const std::vector<WideShard>& shards, int dataCount,
                                 const std::vector<int>& lost,
                                 const std::vector<OutputFile*>& outputs, std::uint64_t shardSize,
                                 const KeepGoing& keepGoing) {
  const auto total = static_cast<int>(shards.size());
  const std::optional<WideCode> code = WideCode::Create(dataCount, total - dataCount);
  if (!code || outputs.size() != lost.size()) {
    return WideCodeResult{WideCodeOutcome::BadCounts, {}, {}};
  }
  WideRebuildPlan plan;
  const WideCodeOutcome planned = code->Plan(lost, plan);
  if (planned != WideCodeOutcome::Done) {
    return WideCodeResult{planned, {}, {}};
  }
  std::vector<ShardInput> inputs;
  for (int s = 0; s < total; ++s) {
    if (plan.Reads(s, dataCount)) {
      const auto& shard = shards[static_cast<std::size_t>(s)];
      const std::uint64_t limit = s < dataCount ? shardSize : WideShardBytes(shardSize);
      inputs.push_back(ShardInput{s, shard.path, std::min(shard.length, limit)});
    }
  }
  std::vector<ShardOutput> targets;
  for (std::size_t i = 0; i < lost.size(); ++i) {
    const auto& shard = shards[static_cast<std::size_t>(lost[i])];
    targets.push_back(ShardOutput{lost[i], outputs[i], shard.path, shard.length});
  }
  return StreamRows(shards.size(), inputs, targets, shardSize, keepGoing,
                    [&](const std::vector<unsigned char*>& stripes, std::size_t bytes) {
                      code->Rebuild(plan, stripes, bytes);
                    });
}

}  // namespace kelvora
