// The join's outcomes, one family for every kind of set and every way of joining it, and the join
// of a part set from its head part.
#pragma once

#include <cstdint>
#include <string>

#include "engine/copy/progress.h"
#include "engine/format/partset.h"
#include "engine/fs/block_tap.h"
#include "engine/fs/file_io.h"
#include "engine/sets/inspect.h"

namespace kelvora {

enum class JoinOutcome {
  HeadNotOpened,
  BadSignature,
  OutputNotCreated,  // the temporary file or standard output could not be opened
  Joined,
  PartsMissing,
  OutputIsInput,   // the output is a file of the set (a part, a piece or a sidecar)
  ReadFailed,      // a part could not be read in full
  WriteFailed,     // the rebuilt file could not be written in full (disk full), or not renamed
  PartWrongSize,   // a middle part is not as long as the head part (wrongSizedPart)
  SetFilesShared,  // two names of the set are one file (hard links)
  // A part is not as long as it was found, or as its range gives it (`expectedSize`): it
  // changed, or does not belong to the set.
  PartChanged,
  PartReplaced,  // a part is no longer the file it was found as (another file at its name)
  Cancelled,     // the progress sink asked to stop; `path` is the output, left as it was
  Unverified,    // the join's taps did not approve the rebuilt file: it was left out of place
  // Outcomes of a join that first finds the set (JoinSet):
  NotASet,              // the file given is no file of a set
  NoOutputName,         // the set keeps no file name and none was given
  OutputIsDirectory,    // the output path names a folder
  OutputExists,         // a file is at the output path and replacing it was not asked for
  PartNotOpened,        // a piece could not be opened (`error` tells why, 0 when not regular)
  ChecksumFileDamaged,  // the set's checksum file cannot be read as one
  // No checksum file, and the record of the recovery parts (`recordPath`) cannot stand in for
  // it: the join has nothing to be checked against.
  RecordNotUsed,
  PartDamaged,     // `path` differs from the checksum file
  RebuiltDiffers,  // every part matched the checksum file but the rebuilt file did not
  PartIsLink,      // a file of the set is a symbolic link (`path`): never read as a part
};

struct JoinResult {
  JoinOutcome outcome = JoinOutcome::HeadNotOpened;
  std::int16_t partCount = 0;
  int missingCount = 0;
  std::string rebuiltName;
  std::string
      path;       // the file a failure concerns: the head part, a continuation part or the output
  int error = 0;  // the system's error number for that failure, 0 when it gave none
  WrongSizedPart wrongSizedPart;   // when the outcome is PartWrongSize
  std::uint64_t expectedSize = 0;  // for PartChanged: the length the part's range gives it
};

// The join of the part set whose head part is headPath (whatever its name) into outputPath,
// through the one join of every set: the set is found once, and refused, before anything is
// opened for writing, when parts are missing or wrongly sized, when the output path is a file of
// the set, and when two of its names are one file. Then writes the rebuilt file under a temporary
// name beside outputPath and puts it in place only when every byte was copied as found: a join
// that fails or is cancelled leaves outputPath as it was and no temporary file behind.
// Hands the bytes it reads and writes to `taps` when there are any; the set is not checked
// against its checksum file here. With Replacing::Refused a file at outputPath, there before the
// join or appearing while it runs, is never replaced: the join then ends with OutputExists.
// Reports to `progress` after every block, the window's bar positions counted from the format's
// blocks, and asks keepGoing then; a stop ends with Cancelled.
[[nodiscard]] JoinResult JoinPartSet(const std::string& headPath, const std::string& outputPath,
                                     ProgressSink& progress, const KeepGoing& keepGoing = {},
                                     JoinTaps* taps = nullptr,
                                     Replacing replacing = Replacing::Allowed);

}  // namespace kelvora
