// The split as both front ends ask for it: the set, and when asked its checksum file and recovery
// parts, with every name the set owns held to the same rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/ops/split.h"

namespace kelvora {

struct SplitOptions {
  bool writeChecksums = false;  // the checksum file, then recoveryCount recovery parts
  int recoveryCount = 0;
  bool replace = false;  // files at the set's names may be replaced
};

// The first name a split to headPartPath would write or remove (the set's files, and the
// checksum file, recovery parts and extra parts of an earlier set of that name) that is a
// symbolic link; the split refuses it. Nothing when there is none.
[[nodiscard]] std::optional<std::string> FirstLinkAtSetName(const std::string& headPartPath,
                                                            std::int32_t partCount,
                                                            int recoveryCount = 0);

// Refuses a set one of whose names is the source or a symbolic link (nothing is written through
// a link, so nothing outside the set's folder), or names a file that exists when replacing was
// not asked for; then SplitFile, or SplitWithChecksums when the options ask for a checksum file.
// The caller guarantees what SplitFile asks of the request; `opened` as SplitFile takes it.
[[nodiscard]] SplitResult SplitSet(const std::string& sourcePath, const std::string& headPartPath,
                                   std::uint32_t sourceSize, std::uint32_t partSize,
                                   std::int32_t partCount, const SplitOptions& options,
                                   ProgressSink& progress, const KeepGoing& keepGoing = {},
                                   InputFile* opened = nullptr);

}  // namespace kelvora
