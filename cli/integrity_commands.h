// kelvora-cli's checksum file and recovery parts: verify, repair, and the parts of split and
// join that write and check them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "engine/partset.h"
#include "engine/verify.h"

namespace kelvora::cli {

// What split writes beside the set.
struct SplitIntegrity {
  bool checksum = true;  // the checksum file
  std::string recovery;  // recovery parts: "" none, a count ("3") or a share of the parts ("10%")
};

// True when `text` is a count or a percentage --recovery takes.
[[nodiscard]] bool IsRecoveryText(const std::string& text);

// The number of recovery parts `text` asks for a set of partCount files: a percentage is
// rounded up. Nothing when the text is not a count or a percentage.
[[nodiscard]] std::optional<int> RecoveryCountFor(const std::string& text, int partCount);

// Writes the set with its checksum file and recovery parts, once the request is accepted.
// finishProgress is called before any message is printed, with whether the split completed.
[[nodiscard]] int RunIntegritySplit(const std::string& source, const std::string& head,
                                    std::uint32_t sourceSize, std::uint32_t partSize,
                                    std::int32_t partCount, const SplitIntegrity& integrity,
                                    ProgressSink& progress,
                                    const std::function<void(bool)>& finishProgress,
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

// Joins with the checks and reports the outcome; finishProgress as for the split.
[[nodiscard]] int RunVerifiedJoin(const std::string& headPath, const std::string& outputPath,
                                  const JoinIntegrity& integrity, ProgressSink& progress,
                                  const std::function<void(bool)>& finishProgress,
                                  const Console& console);

}  // namespace kelvora::cli
