// Joining a part set back into the rebuilt file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/block_tap.h"
#include "engine/partset.h"

namespace kelvora {

enum class JoinOutcome {
  HeadNotOpened,
  BadSignature,
  OutputNotCreated,
  Joined,
  PartsMissing,
  OutputIsInput,  // the output path is the head part or one of the continuation parts
  ReadFailed,     // a part could not be read in full
  WriteFailed,    // the rebuilt file could not be written in full (disk full)
};

struct JoinResult {
  JoinOutcome outcome = JoinOutcome::HeadNotOpened;
  std::int16_t partCount = 0;
  int missingCount = 0;
  std::string rebuiltName;
};

// Joins the set of the head part headPath into outputPath. Hands the bytes it reads and writes
// to `taps` when there are any.
[[nodiscard]] JoinResult JoinPartSet(const std::string& headPath, const std::string& outputPath,
                                     ProgressSink& progress, JoinTaps* taps = nullptr);

}  // namespace kelvora
