// The repair of a set whose recovery parts carry its record: row by row, block by block.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/copy/progress.h"
#include "engine/ops/repair.h"

namespace kelvora {

// Refuses a lost file that is a symbolic link (a repair writes nothing through a link, so
// nothing outside the set's folder) and a folder without room for the `needed` bytes of the
// rebuilt files; true when the rebuild may go on.
[[nodiscard]] bool MayRebuild(const std::vector<const CheckedFile*>& files, std::uint64_t needed,
                              RepairResult& result);

// The repair of a set that can be repaired from the record its recovery parts carry; `result`
// holds the counts so far.
[[nodiscard]] RepairResult RepairWithRecord(const LoadedChecksums& loaded,
                                            const SetVerification& verification,
                                            ProgressSink& progress, const KeepGoing& keepGoing,
                                            RepairResult result);

}  // namespace kelvora
