// The join checked against the set's checksum file.
#pragma once

#include <string>

#include "engine/integrity/checksum_load.h"
#include "engine/ops/join.h"

namespace kelvora {

enum class JoinCheck {
  Verified,        // every part and the rebuilt file match the checksum file
  JoinFailed,      // the join itself failed: `join` says why
  PartDamaged,     // `path` differs from the checksum file
  RebuiltDiffers,  // every part matched but the rebuilt file did not (`path`)
};

struct VerifiedJoinResult {
  JoinCheck check = JoinCheck::Verified;
  JoinResult join;
  std::string path;
};

// Joins the set while hashing the head part and the rebuilt file, and lets the join put the
// rebuilt file at outputPath only when both match (together they cover every byte of every
// part); when they do not, the damaged part is found by hashing the parts. The checksum file and
// the recovery parts count as files of the set: the output may be none of them.
[[nodiscard]] VerifiedJoinResult JoinAndVerify(const std::string& headPath,
                                               const std::string& outputPath,
                                               const LoadedChecksums& loaded,
                                               ProgressSink& progress,
                                               const KeepGoing& keepGoing = {},
                                               Replacing replacing = Replacing::Allowed);

}  // namespace kelvora
