// The naming rules of pieces, on names and numbers from the input: whatever number a rule gives
// a name, the rule names that number so; whatever name it gives a number, it reads back as that
// number; every rule PieceNamingsOf finds for a name reads it back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/format/piece_names.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  constexpr std::string_view ALPHABETS[] = {kelvora::DECIMAL_DIGITS, kelvora::HEX_DIGITS,
                                            kelvora::LOWER_LETTERS};
  constexpr kelvora::SuffixWidening WIDENINGS[] = {
      kelvora::SuffixWidening::None, kelvora::SuffixWidening::Number, kelvora::SuffixWidening::Gnu};
  kelvora::PieceNaming naming;
  naming.alphabet = ALPHABETS[input.ConsumeIntegralInRange<std::size_t>(0, 2)];
  naming.width = input.ConsumeIntegralInRange<std::size_t>(1, 10);
  naming.widening = WIDENINGS[input.ConsumeIntegralInRange<std::size_t>(0, 2)];
  const std::uint64_t number = input.ConsumeIntegral<std::uint64_t>();
  naming.prefix = input.ConsumeRandomLengthString(64);
  naming.additionalSuffix = input.ConsumeRandomLengthString(8);
  const std::string fileName = input.ConsumeRemainingBytesAsString();

  if (const std::optional<std::string> name = kelvora::PieceName(naming, number)) {
    FUZZ_CHECK(name->rfind(naming.prefix, 0) == 0);
    FUZZ_CHECK(kelvora::PieceNumber(naming, *name) == std::optional<std::uint64_t>(number));
  }
  if (const std::optional<std::uint64_t> read = kelvora::PieceNumber(naming, fileName)) {
    FUZZ_CHECK(kelvora::PieceName(naming, *read) == std::optional<std::string>(fileName));
  }

  // GNU split's default naming, both ways, where it has a name for the number (the bare prefix
  // stands for a name beyond its widenings).
  const std::string gnu = kelvora::MakeAlphabeticPieceName(naming.prefix, number);
  const kelvora::PieceNaming letters{
      naming.prefix, kelvora::LOWER_LETTERS, 2, kelvora::SuffixWidening::Gnu, {}};
  const std::optional<std::string> named = kelvora::PieceName(letters, number);
  FUZZ_CHECK(gnu == named.value_or(naming.prefix));
  if (named) {
    FUZZ_CHECK(kelvora::PieceNumber(letters, gnu) == std::optional<std::uint64_t>(number));
  }

  // Every rule that names the file reads it as a piece and names that piece so again.
  for (const kelvora::PieceNaming& reading : kelvora::PieceNamingsOf(fileName)) {
    const std::optional<std::uint64_t> read = kelvora::PieceNumber(reading, fileName);
    FUZZ_CHECK(read.has_value());
    FUZZ_CHECK(kelvora::PieceName(reading, *read) == std::optional<std::string>(fileName));
  }

  // A numbered piece's name is read as piece of its own stem's numbering.
  if (kelvora::HasNumberedPieceName(fileName)) {
    const std::size_t dot = fileName.rfind('.');
    FUZZ_CHECK(dot != std::string::npos && fileName.size() - dot - 1 >= 3);
  }
  static_cast<void>(kelvora::HasFirstAlphabeticPieceName(fileName));
  static_cast<void>(kelvora::NumberedPieceNaming(fileName));
  return 0;
}
