// Stripes coded in memory by the Reed-Solomon code, for the tests of either field: K data
// stripes of random bytes and the R recovery stripes made of them, lost and rebuilt.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "engine/recovery/reed_solomon.h"

namespace kelvora::test {

// K data shards of `bytes` random bytes and the R recovery shards the code makes of them.
template <typename Field>
struct CodedStripes {
  std::vector<std::vector<unsigned char>> shards;
  std::vector<unsigned char*> pointers;

  CodedStripes(const ReedSolomon<Field>& code, std::size_t bytes, std::uint32_t seed) {
    const auto k = static_cast<std::size_t>(code.DataCount());
    shards.assign(k + static_cast<std::size_t>(code.RecoveryCount()),
                  std::vector<unsigned char>(bytes));
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < k; ++i) {
      std::generate(shards[i].begin(), shards[i].end(),
                    [&] { return static_cast<unsigned char>(random()); });
    }
    for (auto& shard : shards) {
      pointers.push_back(shard.data());
    }
    code.Encode(std::span<const unsigned char* const>(pointers.data(), k),
                std::span(pointers).subspan(k), bytes);
  }
};

// Loses `lost` (overwritten with junk), rebuilds, and compares with the original shards.
template <typename Field>
::testing::AssertionResult LoseAndRebuild(const ReedSolomon<Field>& code,
                                          CodedStripes<Field>& stripes,
                                          const std::vector<int>& lost) {
  const auto original = stripes.shards;
  for (const int shard : lost) {
    std::fill(stripes.shards[static_cast<std::size_t>(shard)].begin(),
              stripes.shards[static_cast<std::size_t>(shard)].end(), 0xA5);
  }
  RebuildPlan<Field> plan;
  if (code.Plan(lost, plan) != CodeOutcome::Done) {
    return ::testing::AssertionFailure() << "plan refused";
  }
  code.Rebuild(plan, stripes.pointers, stripes.shards.front().size());
  for (std::size_t i = 0; i < original.size(); ++i) {
    if (stripes.shards[i] != original[i]) {
      return ::testing::AssertionFailure() << "shard " << i << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kelvora::test
