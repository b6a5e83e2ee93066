// The join of any set, as both front ends ask for it: finds the set from any of its files,
// checks it against its checksum file when one belongs to it, and writes the rebuilt file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/ops/join.h"
#include "engine/sets/set_lookup.h"
#include "engine/sets/set_on_disk.h"

namespace kelvora {

struct JoinOptions {
  // Where the rebuilt file goes; nothing for the name the set keeps (in full in its checksum
  // file, else the head part's stored extension, else a numbered piece's name).
  std::optional<std::string> outputPath;
  bool toStandardOutput = false;  // onto standard output instead (outputPath is not used)
  bool replace = false;           // a file at the output path may be replaced
  // Check against the set's reference when it has one: its checksum file, else the record of
  // its recovery parts (SetOnDisk's order of trust).
  bool check = true;
  // The file given is the head part of a Kelvora set, whatever its name.
  bool givenIsHeadPart = false;
};

// How a join of a set ended, with everything a front end says about it: NotASet (`lookup` says
// why), ChecksumFileDamaged (`checksumPath`), RecordNotUsed (`recordPath`, `recordStanding`),
// PartDamaged and RebuiltDiffers (`path`) besides the outcomes every join has.
struct SetJoinResult : JoinResult {
  SetLookup lookup;           // the set as it was found
  std::string outputPath;     // the file written, or "" on standard output
  std::string checksumPath;   // the checksum file the join was checked against, or "" when none
  int recoveryPartCount = 0;  // the recovery parts that checksum file lists
  std::uint64_t size = 0;     // the rebuilt file's size
  SetReference checkedAgainst = SetReference::Nothing;  // what the join was checked against
  std::string recordPath;  // for a check against the record: the recovery part it was read from
  // Why the checksum file was not used (ChecksumFileDamaged): Damaged, Unreadable or Link.
  ChecksumFileState checksumState = ChecksumFileState::NotFound;
  // Why the record did not stand in for a missing checksum file (RecordNotUsed).
  RecordStanding recordStanding = RecordStanding::NoRecord;
  // The recovery parts can rebuild a damaged part: they serve the set's reference.
  bool repairable = false;
  // The symbolic link that stood at the output path and was itself replaced, and its target.
  std::string replacedLink;
  std::string replacedLinkTarget;
  // The checksum file has no line for the rebuilt file: each file of the set was checked alone.
  bool rebuiltUnlisted = false;
  // For ChecksumFileDamaged: the names of its lines that are no file of the set, if any.
  std::vector<std::string> strayChecksumNames;
};

// With a checksum file every part is checked as its bytes pass, in the one read that copies it:
// a rebuilt file is put in place only when all of them match. On standard output the bytes
// cannot be taken back: a damaged part is named (PartDamaged) once every byte has been written.
[[nodiscard]] SetJoinResult JoinSet(const std::string& anyFile, const JoinOptions& options,
                                    ProgressSink& progress, const KeepGoing& keepGoing = {});

// The join of a set already found, through the one join over byte ranges (options.givenIsHeadPart
// says only how a set not found is told: HeadNotOpened or BadSignature instead of NotASet). A
// file of the set that is a symbolic link is refused by name (PartIsLink); a link at the output
// path is itself replaced, never its target. With `taps`, they check the join in place of the
// set's reference (options.check is then not looked at).
[[nodiscard]] SetJoinResult JoinFoundSet(const SetOnDisk& found, const JoinOptions& options,
                                         ProgressSink& progress, const KeepGoing& keepGoing = {},
                                         JoinTaps* taps = nullptr);

}  // namespace kelvora
