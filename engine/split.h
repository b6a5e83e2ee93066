// Splitting a source file into a part set.
#pragma once

#include <cstdint>
#include <string>

#include "engine/block_tap.h"
#include "engine/partset.h"

namespace kelvora {

enum class SplitOutcome {
  SplitDone,
  OutputNotCreated,      // the head part could not be opened for writing
  SourceNotOpened,       // the head part was created but the source could not be opened
  PartNotCreated,        // a continuation part could not be opened for writing
  WouldOverwriteSource,  // a file of the set is the source itself
  SourceNotRegular,      // the source is a directory, a device or a pipe
  SourceTooLarge,        // the source does not fit the format's 32-bit sizes
  ReadFailed,            // the source ended early or could not be read
  WriteFailed,           // a file of the set could not be written in full (disk full)
};

// The split request as the split panel hands it over.
struct SplitRequest {
  std::string sourcePath;
  std::string headPartPath;
  std::uint32_t sourceSize = 0;
  std::uint32_t partSize = 0;
  std::int32_t partCount = 0;
};

// The first request rule that fails, checked in order: part size, part count, head-part name.
enum class SplitRequestCheck { Accepted, PartSizeTooSmall, TooManyParts, BadHeadPartExtension };

[[nodiscard]] SplitRequestCheck CheckSplitRequest(std::uint32_t partSize, std::int32_t partCount,
                                                  const std::string& headPartPath);

// Writes the part set. The caller guarantees the request rules, partSize below sourceSize and
// partCount == CountParts(sourceSize, partSize). Sends progress positions to `progress`, and
// every byte read from the source to `sourceTap` when there is one.
[[nodiscard]] SplitOutcome SplitFile(const std::string& sourcePath, const std::string& headPartPath,
                                     std::uint32_t sourceSize, std::uint32_t partSize,
                                     std::int32_t partCount, ProgressSink& progress,
                                     BlockTap* sourceTap = nullptr);

// What measuring a chosen source found.
enum class SourceProbeOutcome { Measured, NotOpened, NotRegular, TooLarge };

struct SourceProbe {
  SourceProbeOutcome outcome = SourceProbeOutcome::NotOpened;
  std::uint32_t size = 0;  // valid when Measured
};

// Opens a chosen source for reading and measures it, refusing what the format cannot carry.
[[nodiscard]] SourceProbe ProbeSourceFile(const std::string& sourcePath);

}  // namespace kelvora
