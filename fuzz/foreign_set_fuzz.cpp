// Other tools' sets as a folder of names from the input: FindForeignSet from the first name.
// A set it finds lists the pieces its naming rule gives, numbered one after another, each
// present exactly when a file of that name was written, and counts the missing ones.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "engine/format/path_names.h"
#include "engine/format/piece_names.h"
#include "engine/sets/foreign_set.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr int MAX_NAMES = 24;

// The input's name made a plain file name: no '/', no NUL, neither "." nor "..".
std::string PlainName(std::string name) {
  for (char& c : name) {
    if (c == '/' || c == '\0') {
      c = '_';
    }
  }
  if (name.empty() || name == "." || name == "..") {
    name += "_";
  }
  return name.substr(0, 200);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kelvora::fuzz::ScratchFolder;
  FuzzedDataProvider input(data, size);
  const ScratchFolder& folder = ScratchFolder::Get();
  folder.Empty();
  std::set<std::string> written;
  std::string first;
  const int count = input.ConsumeIntegralInRange<int>(1, MAX_NAMES);
  for (int i = 0; i < count && input.remaining_bytes() > 0; ++i) {
    const std::string name = PlainName(input.ConsumeRandomLengthString(48));
    const auto bytes = input.ConsumeIntegralInRange<std::size_t>(0, 3);
    folder.Write(name, std::string(bytes, 'z'));
    written.insert(name);
    if (first.empty()) {
      first = name;
    }
  }
  if (first.empty()) {
    return 0;
  }

  const std::optional<kelvora::ForeignSet> set = kelvora::FindForeignSet(folder.Path() + first);
  if (!set || set->problem != kelvora::ForeignSetProblem::None) {
    return 0;
  }
  FUZZ_CHECK(!set->pieces.empty());
  std::optional<std::uint64_t> previous;
  int missing = 0;
  bool firstListed = false;
  for (const kelvora::SetFile& piece : set->pieces) {
    FUZZ_CHECK(kelvora::FolderOf(piece.path) == folder.Path());
    const std::string name = kelvora::FileNameOf(piece.path);
    const std::optional<std::uint64_t> number = kelvora::PieceNumber(set->naming, name);
    FUZZ_CHECK(number.has_value());
    FUZZ_CHECK(!previous || *number == *previous + 1);
    previous = number;
    FUZZ_CHECK(piece.present == (written.count(name) == 1));
    missing += piece.present ? 0 : 1;
    firstListed = firstListed || name == first;
  }
  FUZZ_CHECK(firstListed);
  FUZZ_CHECK(set->missingCount == missing);
  FUZZ_CHECK(set->pieces.back().present);
  return 0;
}
