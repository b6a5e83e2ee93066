// Splitting a source file into a part set.
#pragma once

#include <cstdint>
#include <string>

#include "engine/copy/progress.h"
#include "engine/format/partset.h"
#include "engine/fs/block_tap.h"
#include "engine/fs/file_io.h"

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
  SetFilesShared,        // two names of the set are one file (hard links)
  Cancelled,             // the progress sink asked to stop
  // Outcomes of a split that also writes the set's checksum file and recovery parts (SplitSet):
  OutputExists,        // a file is at a name of the set (`path`) and replacing was not asked for
  RecoveryNotWritten,  // the set is whole; recovery part `path` could not be written
  ChecksumNotWritten,  // the set is whole; its checksum file `path` could not be written
  // Stopped while the recovery parts were written: the set is whole and signed (`path`: its
  // head part), with no recovery part and no checksum file beside it.
  CancelledAfterSet,
};

// How a split ended, with what a message about a failure needs.
struct SplitResult {
  SplitOutcome outcome = SplitOutcome::SplitDone;
  std::string path;         // the file a failure concerns: the source or a file of the set
  int error = 0;            // the system's error number for that failure, 0 when it gave none
  bool wroteFiles = false;  // the head part was created: files of the set were written
};

// The first request rule that fails, checked in order: part size, part count, head-part name.
enum class SplitRequestCheck { Accepted, PartSizeTooSmall, TooManyParts, BadHeadPartExtension };

[[nodiscard]] SplitRequestCheck CheckSplitRequest(std::uint32_t partSize, std::int32_t partCount,
                                                  const std::string& headPartPath);

// Writes the part set. The caller guarantees the request rules, partSize below sourceSize and
// partCount == CountParts(sourceSize, partSize). Reports to `progress` after every block and
// asks keepGoing then; a stop leaves the head part unsigned and ends with Cancelled.
// The head part's signature is written last, once every continuation part is written and
// closed: a split that fails or is cancelled leaves a head part that the inspection and the join
// refuse (BadSignature), never one that joins into a wrong file. With `taps`, every byte read
// from the source and every byte written to a file of the set goes to its tap. Each file of the set
// is created as `mode` allows, and refused once open when it is the source or a file of the set
// written before it.
// With `opened`, the source is that file, opened from sourcePath already, and is not opened again.
[[nodiscard]] SplitResult SplitFile(const std::string& sourcePath, const std::string& headPartPath,
                                    std::uint32_t sourceSize, std::uint32_t partSize,
                                    std::int32_t partCount, ProgressSink& progress,
                                    const KeepGoing& keepGoing = {}, SplitTaps* taps = nullptr,
                                    CreateMode mode = CreateMode::Replace,
                                    InputFile* opened = nullptr);

// What measuring a chosen source found.
enum class SourceProbeOutcome {
  Measured,
  NotOpened,
  NotRegular,
  TooLarge,  // beyond the format's 32-bit sizes
  TooSmall,  // smaller than MIN_PART_SIZE: no part size below it is accepted
};

struct SourceProbe {
  SourceProbeOutcome outcome = SourceProbeOutcome::NotOpened;
  std::uint32_t size = 0;       // valid when Measured or TooSmall
  int error = 0;                // the system's error number when NotOpened
  std::uint64_t wholeSize = 0;  // the size without the format's limit, once the source opened
};

// Opens a chosen source for reading and measures it, refusing what the format cannot carry and
// a source too small to be split.
[[nodiscard]] SourceProbe ProbeSourceFile(const std::string& sourcePath);

// The rule on a chosen part size: a set needs at least two files, so a part size must be below
// the source's size. A part size of 0 is no size yet and passes; the request rules refuse it.
enum class PartSizeCheck { Accepted, NotBelowSource };

[[nodiscard]] PartSizeCheck CheckPartSize(std::uint64_t partSize, std::uint64_t sourceSize);

}  // namespace kelvora
