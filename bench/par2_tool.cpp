// The PAR2 library from a shell, for bench/par2_bench.sh: create, verify or repair a set.
//   kelvora_par2_tool create FOLDER NAME PERCENT FILE...
//   kelvora_par2_tool verify|repair PATH.par2
// Exit status 0 when the set was made, verifies, or was repaired.
#include <cstdio>
#include <string>

#include "engine/par2/par2.h"

// Runs one PAR2 command picked by its first argument and turns the library's outcome into an exit
// status. Verify and repair share a path: the set is loaded, then verified, and repair goes on
// with both results. Status 1 means the library reported another outcome than the one wanted, and
// 2 means the arguments fitted no command.
int main(int argc, char** argv) {
  using namespace kelvora::par2;
  kelvora::ProgressSink sink;
  const std::string command = argc > 1 ? argv[1] : "";
  // The first file is argv[5], so argc must be at least 6: a create without files falls through to
  // the usage text.
  if (command == "create" && argc > 5) {
    Par2CreateOptions options;
    options.folder = argv[2];
    options.setName = argv[3];
    options.redundancyPercent = static_cast<std::uint32_t>(std::stoul(argv[4]));
    for (int i = 5; i < argc; ++i) {
      options.files.push_back(argv[i]);
    }
    const Par2CreateResult result = CreatePar2Set(options, sink);
    std::printf("create %d: %u slices of %llu, %u recovery\n", static_cast<int>(result.outcome),
                result.inputSlices, static_cast<unsigned long long>(result.sliceSize),
                result.recoverySlices);
    return result.outcome == Par2CreateOutcome::Created ? 0 : 1;
  }
  if ((command == "verify" || command == "repair") && argc == 3) {
    const Par2LoadResult loaded = LoadPar2Set(argv[2], sink);
    if (loaded.outcome != Par2LoadOutcome::Loaded) {
      std::printf("load %d\n", static_cast<int>(loaded.outcome));
      return 1;
    }
    const Par2VerifyResult verified = VerifyPar2Set(loaded.set, sink);
    std::printf("verify: %u slices missing, %u recovery slices\n", verified.missingSlices,
                verified.recoverySlices);
    if (command == "verify") {
      // The status follows allGood alone: the counts printed above do not change it, even when
      // recovery slices outnumber the missing ones.
      return verified.allGood ? 0 : 1;
    }
    const Par2RepairResult repaired = RepairPar2Set(loaded.set, verified, sink);
    std::printf("repair %d\n", static_cast<int>(repaired.outcome));
    return repaired.outcome == Par2RepairOutcome::Repaired ? 0 : 1;
  }
  std::fprintf(stderr, "usage: %s create FOLDER NAME PERCENT FILE... | verify|repair PATH\n",
               argv[0]);
  return 2;
}
