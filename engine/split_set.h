// The split as both front ends ask for it: the set, and when asked its checksum file and recovery
// parts, with every name the set owns held to the same rules.
#pragma once

#include <cstdint>
#include <string>

#include "engine/split.h"

namespace kelvora {

struct SplitOptions {
  bool writeChecksums = false;  // the checksum file, then recoveryCount recovery parts
  int recoveryCount = 0;
  bool replace = false;  // files at the set's names may be replaced
  // A symbolic link at a name of the set is followed and its target written, as the window's
  // split always has; otherwise the split refuses it.
  bool throughLinks = false;
};

// Refuses a set one of whose names is the source, or names a file that exists when replacing was
// not asked for; then SplitFile, or SplitWithChecksums when the options ask for a checksum file.
// The caller guarantees what SplitFile asks of the request.
[[nodiscard]] SplitResult SplitSet(const std::string& sourcePath, const std::string& headPartPath,
                                   std::uint32_t sourceSize, std::uint32_t partSize,
                                   std::int32_t partCount, const SplitOptions& options,
                                   ProgressSink& progress, const KeepGoing& keepGoing = {});

}  // namespace kelvora
