// kelvora-cli's checksum file and recovery parts: verify, repair, and the parts of split and
// join that write and check them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "engine/partset.h"
#include "engine/verify.h"

namespace kelvora::cli {

// The checksum file and the recovery parts a split with head part `head` writes beside the set.
[[nodiscard]] std::vector<std::string> IntegrityFileNames(const std::string& head,
                                                          int recoveryCount);

// Reports a failure of SplitWithChecksums after the split itself was done; the exit status.
[[nodiscard]] int ReportIntegrityFailure(const IntegritySplitResult& result,
                                         const Console& console);

// Checks every file of the set `file` belongs to (or of the checksum file `file`).
[[nodiscard]] int RunVerify(const std::string& file, const Console& console);

// Rebuilds the lost or damaged files of that set from its recovery parts.
[[nodiscard]] int RunRepair(const std::string& file, const Console& console);

// The checksum file a join of headPath checks against, after a repair when `repair` asks for
// it. `status` is set when the join must not go on (the message has been printed).
struct JoinIntegrity {
  LoadedChecksums loaded;
  std::optional<int> status;
  [[nodiscard]] bool Checks() const { return loaded.state == ChecksumFileState::Loaded; }
};
[[nodiscard]] JoinIntegrity PrepareJoin(const std::string& headPath, bool repair,
                                        const Console& console);

// Joins with the checks; nothing when the file was verified and put in place, else the exit
// status once the failure has been reported.
[[nodiscard]] std::optional<int> RunVerifiedJoin(const std::string& headPath,
                                                 const std::string& outputPath,
                                                 const JoinIntegrity& integrity,
                                                 ProgressSink& progress, const Console& console);

}  // namespace kelvora::cli
