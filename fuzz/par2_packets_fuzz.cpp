// A PAR2 file as a stranger may have written it: the input is set.par2 beside two data files in
// the scratch folder. The set it gives, if any, is verified (its damaged or missing slices looked
// for at every offset of the folder's files) and, when it can be, repaired. The counts a
// verification gives stay within the set's; a repair writes only names the set describes, each
// then whole by its MD5, and nothing outside the folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/par2/par2.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kelvora::fuzz::ScratchFolder;
  namespace par2 = kelvora::par2;
  const ScratchFolder& folder = ScratchFolder::Get();
  folder.Empty();
  static_cast<void>(folder.Write("a.bin", std::string(4096, 'a')));
  static_cast<void>(folder.Write("b.bin", "bbbb"));
  const std::string path =
      folder.Write("set.par2", std::string_view(reinterpret_cast<const char*>(data), size));
  kelvora::ProgressSink sink;
  const par2::Par2LoadResult loaded = par2::LoadPar2Set(path, sink);
  if (loaded.outcome != par2::Par2LoadOutcome::Loaded) {
    return 0;
  }
  const par2::Par2Set& set = loaded.set;
  FUZZ_CHECK(set.folder == folder.Path());
  const par2::Par2VerifyResult verified = par2::VerifyPar2Set(set, sink);
  FUZZ_CHECK(verified.files.size() == set.files.size());
  FUZZ_CHECK(verified.missingSlices <= set.inputSlices);
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    for (const par2::Par2SliceCopy& copy : verified.files[i].slicesFound) {
      FUZZ_CHECK(copy.slice < set.files[i].sliceCount);
      FUZZ_CHECK(par2::CheckName(copy.in) == par2::NameVerdict::Plain);
    }
  }
  if (!verified.repairable) {
    return 0;
  }
  const par2::Par2RepairResult repaired = par2::RepairPar2Set(set, verified, sink);
  if (repaired.outcome != par2::Par2RepairOutcome::Repaired) {
    return 0;
  }
  const par2::Par2VerifyResult again = par2::VerifyPar2Set(set, sink);
  for (const std::string& name : repaired.repaired) {
    FUZZ_CHECK(par2::CheckName(name) == par2::NameVerdict::Plain);
    FUZZ_CHECK(std::filesystem::is_regular_file(folder.Path() + name));
    // A name the set gives two files cannot be whole by both MD5s.
    std::size_t described = 0;
    std::size_t good = 0;
    for (std::size_t i = 0; i < set.files.size(); ++i) {
      if (set.files[i].name == name) {
        ++described;
        good += again.files[i].state == par2::Par2FileState::Good ? 1 : 0;
      }
    }
    FUZZ_CHECK(described > 1 || good == 1);
  }
  return 0;
}
