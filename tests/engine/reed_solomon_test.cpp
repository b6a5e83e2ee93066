// The one Reed-Solomon code over both fields: GF(2^8) gives the very shards ISA-L's Cauchy code
// gave the recovery parts of earlier sets, GF(2^16) the bytes today's recovery parts carry, and
// either rebuilds any R lost shards byte for byte.
#include "engine/recovery/reed_solomon.h"

#include <gtest/gtest.h>
#include <isa-l/erasure_code.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/integrity/digest.h"
#include "tests/engine/case_name.h"
#include "tests/engine/coded_stripes.h"

namespace kelvora {
namespace {

using test::CodedStripes;

// Holds the Reed-Solomon code to two outside references and to its own round trip. The GF(2^8)
// recovery shards are compared with a direct ISA-L encoding of the same data, and the GF(2^16)
// ones with fixed SHA-256 digests. Chosen shards are also lost and rebuilt in both fields.
// Throughout, a stripe's shards are numbered data first, so recovery shard j has index K + j.
struct FieldCase {
  const char* what;
  int dataCount;
  int recoveryCount;
  std::size_t bytes;
};

class OlderRecoveryParts : public ::testing::TestWithParam<FieldCase> {};

// The shards of gf_gen_cauchy1_matrix's coding rows applied by ec_encode_data: what earlier
// versions wrote as recovery parts.
TEST_P(OlderRecoveryParts, AreTheShardsOfIsalsCauchyCode) {
  const FieldCase& c = GetParam();
  const std::optional<ReedSolomon<Gf8>> code =
      ReedSolomon<Gf8>::Create(c.dataCount, c.recoveryCount);
  ASSERT_TRUE(code);
  const CodedStripes<Gf8> coded(*code, c.bytes, 3);

  const int k = c.dataCount;
  const int m = c.dataCount + c.recoveryCount;
  // One row per shard, one byte per data shard: K = 7 and R = 2 give 9 rows of 7, 63 bytes.
  std::vector<unsigned char> matrix(static_cast<std::size_t>(m * k));
  gf_gen_cauchy1_matrix(matrix.data(), m, k);
  // ISA-L expands each coding coefficient into a 32-byte lookup table, so K = 7 and R = 2 need 448
  // bytes.
  std::vector<unsigned char> tables(static_cast<std::size_t>(32 * k * c.recoveryCount));
  // The first K rows are the identity, which only reproduces the data shards. The coding rows
  // start after those K * K bytes, at offset 49 for K = 7.
  ec_init_tables(k, c.recoveryCount, matrix.data() + k * k, tables.data());
  std::vector<std::vector<unsigned char>> expected(static_cast<std::size_t>(c.recoveryCount),
                                                   std::vector<unsigned char>(c.bytes));
  // A copy, because ec_encode_data takes a non-const pointer array and `coded` is const. It stops
  // at K so that the recovery shards are not read as input.
  std::vector<unsigned char*> in(coded.pointers.begin(), coded.pointers.begin() + k);
  std::vector<unsigned char*> out;
  for (auto& shard : expected) {
    out.push_back(shard.data());
  }
  ec_encode_data(static_cast<int>(c.bytes), k, c.recoveryCount, tables.data(), in.data(),
                 out.data());
  for (int j = 0; j < c.recoveryCount; ++j) {
    EXPECT_EQ(coded.shards[static_cast<std::size_t>(k + j)], expected[static_cast<std::size_t>(j)])
        << "recovery shard " << j;
  }
}

// The last case totals 200 + 55 = 255 shards, the largest sum the GF(2^8) code is shown to accept
// below.
INSTANTIATE_TEST_SUITE_P(Cases, OlderRecoveryParts,
                         ::testing::Values(FieldCase{"one data shard", 1, 1, 64},
                                           FieldCase{"a short odd stripe", 7, 2, 301},
                                           FieldCase{"ten of a hundred", 100, 10, 4096},
                                           FieldCase{"every shard the field has", 200, 55, 1024}),
                         test::NameByWhat{});

// Codes stripes of `bytes` with K + R shards, loses `lost` and rebuilds them.
template <typename Field>
::testing::AssertionResult CodeLoseAndRebuild(int dataCount, int recoveryCount,
                                              const std::vector<int>& lost, std::size_t bytes) {
  const std::optional<ReedSolomon<Field>> code =
      ReedSolomon<Field>::Create(dataCount, recoveryCount);
  if (!code) {
    return ::testing::AssertionFailure() << "code refused";
  }
  CodedStripes<Field> coded(*code, bytes, 9);
  return test::LoseAndRebuild(*code, coded, lost);
}

struct LossCase {
  const char* what;
  int dataCount;
  int recoveryCount;
  // Shard indexes in no particular order, at most recoveryCount of them. With 10 data shards, 9 is
  // the last data shard and 12 is recovery shard 2.
  std::vector<int> lost;
};

class EitherField : public ::testing::TestWithParam<LossCase> {};

TEST_P(EitherField, RebuildsEveryLostShardByteForByte) {
  const LossCase& c = GetParam();
  // GF(2^8) elements are single bytes, so an odd length is valid. GF(2^16) elements take two, so
  // the next line keeps to 1000 bytes, 500 whole elements.
  EXPECT_TRUE(CodeLoseAndRebuild<Gf8>(c.dataCount, c.recoveryCount, c.lost, 1000 + 1));
  EXPECT_TRUE(CodeLoseAndRebuild<Gf16>(c.dataCount, c.recoveryCount, c.lost, 1000));
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, EitherField,
    ::testing::Values(LossCase{"one data shard", 5, 3, {1}},
                      LossCase{"data and recovery mixed", 10, 4, {9, 0, 12, 5}},
                      LossCase{"every data shard, R = K", 4, 4, {0, 1, 2, 3}},
                      LossCase{"only recovery shards", 6, 3, {6, 8}},
                      LossCase{"the last shards GF(2^8) has", 250, 5, {0, 100, 249, 250, 254}}),
    test::NameByWhat{});

// The limit is on K + R, not on either alone: 254 + 1 = 255 passes, while 255 + 1 and 200 + 56
// both reach 256 and are refused. The wider field takes 256.
TEST(EitherField, RefusesMoreShardsThanItsElements) {
  EXPECT_TRUE(ReedSolomon<Gf8>::Create(254, 1));
  EXPECT_FALSE(ReedSolomon<Gf8>::Create(255, 1));
  EXPECT_FALSE(ReedSolomon<Gf8>::Create(200, 56));
  EXPECT_TRUE(ReedSolomon<Gf16>::Create(255, 1));
}

std::string DigestOfRecovery(int dataCount, int recoveryCount, std::size_t bytes) {
  const std::optional<ReedSolomon<Gf16>> code = ReedSolomon<Gf16>::Create(dataCount, recoveryCount);
  if (!code) {
    // No hex digest can equal this text, so a refusal fails the comparison with its reason
    // visible.
    return "code refused";
  }
  // The standard fixes mt19937's output for a given seed, so the data is the same on every
  // platform. Changing the seed, the fill order or the cast changes the digests expected below.
  std::mt19937 random(5);
  const auto k = static_cast<std::size_t>(dataCount);
  std::vector<std::vector<unsigned char>> shards(k + static_cast<std::size_t>(recoveryCount),
                                                 std::vector<unsigned char>(bytes));
  std::vector<unsigned char*> pointers;
  for (std::size_t i = 0; i < k; ++i) {
    for (unsigned char& byte : shards[i]) {
      byte = static_cast<unsigned char>(random());
    }
  }
  for (auto& shard : shards) {
    pointers.push_back(shard.data());
  }
  code->Encode(std::span<const unsigned char* const>(pointers.data(), k),
               std::span(pointers).subspan(k), bytes);
  Sha256 hash;
  // Only recovery shards are hashed, in index order, so swapping two of them would also change the
  // digest.
  for (std::size_t j = k; j < shards.size(); ++j) {
    hash.Update(reinterpret_cast<const char*>(shards[j].data()), bytes);
  }
  return DigestText(hash.Finish());
}

// The recovery shards of the recovery parts already written: their bytes may never change.
TEST(RecoveryParts, KeepTheBytesOfTheWideCode) {
  EXPECT_EQ(DigestOfRecovery(7, 3, 1000),
            "6408d1d33138aaf4c9958524a328abb78a57e8e49068a23887591e5fcfafc97d");
  // 304 shards are more than GF(2^8) accepts, so this case pins bytes that only the wide field can
  // produce.
  EXPECT_EQ(DigestOfRecovery(300, 4, 4096),
            "65471b78b88046954f4f327ba53f6f84a4d6a0b9fb7a9e058b6602e363775ac3");
}

}  // namespace
}  // namespace kelvora
