/*
 * Checks the arithmetic that PAR2 recovery rests on: checksums, multiplication in the 16-bit
 * field, the constants of the slices, products over whole regions and the inversion of matrices.
 * Expected values come by a slower or separate route, such as a bit-by-bit product, a CRC computed
 * afresh or a published vector. `Mul` is tested against the bit-by-bit product and then serves as
 * the reference for the region kernels and the matrices, so when several tests fail, look at `Mul`
 * first. The random data has fixed seeds and is the same in every run. AVX2 kernels are compared
 * only where the processor has them.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "engine/par2/field.h"
#include "engine/par2/hashes.h"
#include "engine/par2/matrix.h"
#include "engine/par2/region.h"
#include "engine/par2/slice_search.h"
#include "engine/par2/workers.h"

namespace kelvora::par2 {
namespace {

// The rolling CRC-32 of a sliding window is the CRC-32 of the window at every offset, for
// windows short and long.
TEST(Par2RollingCrc, FollowsTheCrcOfEveryWindow) {
  std::mt19937 random(11);
  std::string bytes(70000, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(random());
  }
  for (const std::size_t window :
       {std::size_t{1}, std::size_t{4}, std::size_t{1000}, std::size_t{52432}}) {
    SCOPED_TRACE(window);
    RollingCrc crc(window);
    // Rolling needs a starting point: the CRC of the first window, computed in full.
    crc.Start(Crc32(0, bytes.data(), window));
    for (std::size_t at = 0;; ++at) {
      // A fresh CRC costs a pass over the whole window, so only every 97th offset and the last are
      // compared. Each value is rolled from the one before, so the offsets between them are still
      // passed through.
      if (at % 97 == 0 || at + window == bytes.size()) {
        ASSERT_EQ(crc.Crc(), Crc32(0, bytes.data() + at, window)) << at;
      }
      // Leaves before the roll, because at the last offset bytes[at + window] would lie past the
      // end.
      if (at + window == bytes.size()) {
        break;
      }
      // The entering byte comes first and the leaving one second: with a window of 4, the first
      // roll takes in bytes[4] and drops bytes[0].
      crc.Roll(static_cast<std::uint8_t>(bytes[at + window]), static_cast<std::uint8_t>(bytes[at]));
    }
  }
}

TEST(Par2Field, EveryNonzeroElementHasItsInverseAndLogsRoundTrip) {
  const FieldTables& field = Field();
  // Starts at 1 because zero has neither an inverse nor a logarithm.
  for (std::uint32_t a = 1; a < FIELD_SIZE; ++a) {
    const auto value = static_cast<std::uint16_t>(a);
    ASSERT_EQ(Mul(value, Inverse(value)), 1) << a;
    ASSERT_EQ(field.exp[field.log[value]], value) << a;
  }
  // x^16 reduced by the polynomial 0x1100B, and 2 generating the whole group.
  EXPECT_EQ(Mul(0x8000, 2), 0x100B);
  // This alone shows only that the order of 2 divides 65535; an order of 21845 would pass as well.
  // The count of distinct powers below rules the shorter cycles out.
  EXPECT_EQ(Power(2, FIELD_ORDER), 1);
  std::set<std::uint16_t> seen;
  for (std::uint32_t i = 0; i < FIELD_ORDER; ++i) {
    seen.insert(field.exp[i]);
  }
  EXPECT_EQ(seen.size(), FIELD_ORDER);
}

TEST(Par2Field, MultiplicationIsCarrylessProductReducedByThePolynomial) {
  std::mt19937 random(5);
  for (int i = 0; i < 2000; ++i) {
    const auto a = static_cast<std::uint16_t>(random());
    const auto b = static_cast<std::uint16_t>(random());
    std::uint32_t product = 0;
    // Long multiplication with XOR in place of addition: each set bit of b adds a copy of a
    // shifted to its place. The highest bit this can reach is 15 + 15 = 30.
    for (int bit = 0; bit < 16; ++bit) {
      if ((b >> bit) & 1) {
        product ^= std::uint32_t{a} << bit;
      }
    }
    // From the top down, each set bit is cleared by the polynomial shifted under it, which changes
    // only lower bits, so a cleared bit stays clear. For example, 0x10000 becomes 0x100B.
    for (int bit = 31; bit >= 16; --bit) {
      if ((product >> bit) & 1) {
        product ^= 0x1100BU << (bit - 16);
      }
    }
    ASSERT_EQ(Mul(a, b), product) << a << " * " << b;
  }
}

TEST(Par2Field, InputConstantsArePowersOfTwoWithExponentsPrimeTo65535) {
  // 65535 is 3 * 5 * 17 * 257, and an exponent divisible by one of these is passed over, so the
  // exponents run 1, 2, 4, 7.
  EXPECT_EQ(InputConstant(0), 2);            // 2^1
  EXPECT_EQ(InputConstant(1), 4);            // 2^2
  EXPECT_EQ(InputConstant(2), 16);           // 2^4: 3 shares a factor with 65535
  EXPECT_EQ(InputConstant(3), Power(2, 7));  // 5 and 6 do too
  // Two slices with the same constant would have the same coefficient in every recovery slice, and
  // could not be told apart when both are lost.
  std::set<std::uint16_t> distinct;
  for (std::uint32_t i = 0; i < MAX_INPUT_SLICES; ++i) {
    distinct.insert(InputConstant(i));
  }
  EXPECT_EQ(distinct.size(), MAX_INPUT_SLICES);
  // Exponent 0 gives every slice the coefficient 1, so that recovery slice is the plain XOR of the
  // inputs.
  EXPECT_EQ(RecoveryCoefficient(12345, 0), 1);
  EXPECT_EQ(RecoveryCoefficient(7, 3), Power(InputConstant(7), 3));
}

// The products of the SIMD kernel and the portable one, on random data of odd lengths, against
// a word-by-word product in the files' layout.
TEST(Par2Field, RegionProductsAgreeAcrossKernelsAtOddLengths) {
  std::mt19937 random(11);
  // The lengths include a single word, both sides of 64 bytes, and the odd 111 and 4097.
  for (const std::size_t bytes : {2U, 62U, 66U, 111U, 190U, 4097U, 8190U}) {
    for (const std::size_t count : {1U, 5U, 32U}) {
      // Buffers in the split layout have this length, which the kernels are given in place of
      // `bytes`.
      const std::size_t split = SplitBytes(bytes);
      std::vector<std::vector<std::uint8_t>> raw(count, std::vector<std::uint8_t>(bytes));
      std::vector<std::vector<std::uint8_t>> in(count, std::vector<std::uint8_t>(split));
      std::vector<MulTables> tables(count);
      std::vector<std::uint16_t> factors(count);
      std::vector<const std::uint8_t*> sources;
      for (std::size_t j = 0; j < count; ++j) {
        for (auto& byte : raw[j]) {
          byte = static_cast<std::uint8_t>(random());
        }
        factors[j] = static_cast<std::uint16_t>(random());
        BuildMulTables(factors[j], tables[j]);
        ToSplitPortable(in[j].data(), raw[j].data(), bytes);
        sources.push_back(in[j].data());
      }
      // The output starts with random bytes instead of zeros, so a kernel that overwrites where it
      // should add is found out.
      std::vector<std::uint8_t> start(bytes);
      for (auto& byte : start) {
        byte = static_cast<std::uint8_t>(random());
      }
      std::vector<std::uint8_t> expected = start;
      // An odd length ends with a half word whose high byte is 0.
      const auto word = [&](const std::vector<std::uint8_t>& v, std::size_t w) {
        return static_cast<std::uint16_t>(v[2 * w] | (2 * w + 1 < bytes ? v[2 * w + 1] << 8 : 0));
      };
      // Rounded up to take in the half word: 111 bytes make 56 words, the last holding byte 110
      // alone.
      for (std::size_t w = 0; w < (bytes + 1) / 2; ++w) {
        std::uint16_t sum = word(expected, w);
        for (std::size_t j = 0; j < count; ++j) {
          sum ^= Mul(factors[j], word(raw[j], w));
        }
        expected[2 * w] = static_cast<std::uint8_t>(sum);
        // The half word at an odd end has no room for the high byte of its sum, which is dropped.
        if (2 * w + 1 < bytes) {
          expected[2 * w + 1] = static_cast<std::uint8_t>(sum >> 8);
        }
      }
      std::vector<std::uint8_t> portable(split);
      ToSplitPortable(portable.data(), start.data(), bytes);
      MulAddManyPortable(portable.data(), sources.data(), tables.data(), count, split);
      std::vector<std::uint8_t> back(bytes);
      FromSplitPortable(back.data(), portable.data(), bytes);
      EXPECT_EQ(back, expected) << "portable, " << bytes << " bytes, " << count;
      // Goes on to the next size without skipping the test, so the portable kernel is still
      // checked at every length.
      if (!Avx2Available()) {
        continue;
      }
      std::vector<std::uint8_t> simd(split);
      ToSplitAvx2(simd.data(), start.data(), bytes);
      std::vector<std::uint8_t> simdStart(split);
      // The sources were split by the portable routine, so the AVX2 kernel can use them only if
      // both routines lay the bytes out alike; this is compared before multiplying.
      ToSplitPortable(simdStart.data(), start.data(), bytes);
      EXPECT_EQ(simd, simdStart) << "split layout, " << bytes;
      MulAddManyAvx2(simd.data(), sources.data(), tables.data(), count, split);
      EXPECT_EQ(simd, portable) << "AVX2, " << bytes << " bytes, " << count;
      // Two outputs at once give what each gives alone.
      std::vector<std::uint8_t> second(split);
      ToSplitPortable(second.data(), start.data(), bytes);
      std::vector<std::uint8_t> pairFirst = simdStart;
      std::vector<std::uint8_t> pairSecond = second;
      // The same factors in reverse order give the second output products of its own, except for a
      // count of 1, where both lists are equal.
      std::vector<MulTables> reversed(tables.rbegin(), tables.rend());
      MulAddPairAvx2(pairFirst.data(), pairSecond.data(), sources.data(), tables.data(),
                     reversed.data(), count, split);
      MulAddManyPortable(second.data(), sources.data(), reversed.data(), count, split);
      EXPECT_EQ(pairFirst, portable) << "pair, first, " << bytes << " bytes, " << count;
      EXPECT_EQ(pairSecond, second) << "pair, second, " << bytes << " bytes, " << count;
      // Source and destination are the same buffer here, and the resize then cuts it from the
      // split length to the real one.
      FromSplitAvx2(simd.data(), simd.data(), bytes);
      simd.resize(bytes);
      EXPECT_EQ(simd, expected) << "AVX2 back in place, " << bytes;
    }
  }
}

TEST(Par2Field, InvertedMatrixTimesItselfIsTheIdentity) {
  std::mt19937 random(3);
  Workers workers(2);
  for (const std::size_t n : {1U, 7U, 40U}) {
    GfMatrix matrix(n, n);
    // The product is taken with this copy, so the check does not depend on what Invert leaves in
    // `matrix`.
    GfMatrix copy(n, n);
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = 0; c < n; ++c) {
        const auto value = static_cast<std::uint16_t>(random());
        matrix.Set(r, c, value);
        copy.Set(r, c, value);
      }
    }
    GfMatrix inverse(n, n);
    // A random matrix can be singular, but the fixed seed makes these the same matrices in each
    // run.
    ASSERT_TRUE(Invert(matrix, inverse, workers));
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = 0; c < n; ++c) {
        std::uint16_t sum = 0;
        for (std::size_t k = 0; k < n; ++k) {
          // Sums in this field are XOR, so one row times one column is gathered without carries.
          sum ^= Mul(copy.At(r, k), inverse.At(k, c));
        }
        ASSERT_EQ(sum, r == c ? 1 : 0) << n << ": " << r << "," << c;
      }
    }
  }
  // Two equal rows make the determinant 3 * 5 XOR 5 * 3 = 0, so there is no inverse and Invert has
  // to say so.
  GfMatrix singular(2, 2);
  singular.Set(0, 0, 3);
  singular.Set(0, 1, 5);
  singular.Set(1, 0, 3);
  singular.Set(1, 1, 5);
  GfMatrix inverse(2, 2);
  EXPECT_FALSE(Invert(singular, inverse, workers));
}

TEST(Par2Field, ChecksumsMatchTheirKnownVectors) {
  struct Case {
    std::string text;
    std::uint32_t crc;
    std::string md5;
  };
  const Case cases[] = {
      {"", 0, "d41d8cd98f00b204e9800998ecf8427e"},
      {"123456789", 0xCBF43926, "25f9e794323b453885f5181f1b624d0b"},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339,
       "9e107d9d372bb6826bd81d3542a419d6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Crc32(0, c.text.data(), c.text.size()), c.crc) << c.text;
    EXPECT_EQ(HexText(Md5Of(c.text.data(), c.text.size())), c.md5) << c.text;
  }
  // Continuing a CRC over zeros is the CRC of the data with the zeros.
  const std::string padded = std::string("abc") + std::string(5000, '\0');
  // Crc32Zeros is given only the CRC so far and the number of zeros; it must match a pass over all
  // 5003 bytes.
  EXPECT_EQ(Crc32Zeros(Crc32(0, "abc", 3), 5000), Crc32(0, padded.data(), padded.size()));
}

}  // namespace
}  // namespace kelvora::par2
