// PAR2 2.0 recovery sets: creating one for files of a folder, loading one a stranger may have
// made, verifying the files it describes and repairing them. Nothing here throws; every failure
// is an outcome. Each routine reports to a ProgressSink after every block and asks its
// KeepGoing there.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/copy/keep_going.h"
#include "engine/copy/progress.h"
#include "engine/fs/file_io.h"
#include "engine/par2/hashes.h"
#include "engine/par2/ifsc_packet.h"
#include "engine/par2/names.h"

namespace kelvora::par2 {

// How a long routine may use the machine.
struct Par2Tuning {
  unsigned threads = 0;      // 0: every core the process may use
  std::uint64_t memory = 0;  // bytes of slice data held at once; 0: 192 MiB
};

// ---- Creating ----

struct Par2CreateOptions {
  std::string folder;              // where the files are and the set is written ("" for ".")
  std::vector<std::string> files;  // plain names in it
  std::string setName;             // NAME: NAME.par2 and NAME.volA+B.par2
  std::uint64_t sliceSize = 0;     // 0: chosen for `sliceCount` slices, as par2cmdline does
  std::uint32_t sliceCount = DEFAULT_SLICE_COUNT;
  std::optional<std::uint32_t> recoveryCount;  // else `redundancyPercent` of the input slices
  std::uint32_t redundancyPercent = DEFAULT_REDUNDANCY_PERCENT;
  Par2Tuning tuning;
};

enum class Par2CreateOutcome {
  Created,
  BadName,          // a file or set name that is not a plain name, or a name given twice
  NoFiles,          // no file given
  NotOpened,        // a file could not be opened
  NotRegular,       // a file is a directory, a device or a symbolic link
  BadSliceSize,     // 0 or not a multiple of 4, or no slice size fits the slice count
  TooManySlices,    // more than 32768 input slices
  TooManyRecovery,  // more than 65535 recovery slices
  ReadFailed,       // a file could not be read in full, or changed while read
  Exists,           // a file of the set is already there
  NotCreated,       // a file of the set could not be created
  WriteFailed,
  OutOfMemory,
  Cancelled,  // keepGoing asked to stop; nothing of the set is left
};

struct Par2CreateResult {
  Par2CreateOutcome outcome = Par2CreateOutcome::Created;
  std::string path;  // the file a failure concerns
  int error = 0;     // the system's error number, when it gave one
  std::uint64_t sliceSize = 0;
  std::uint32_t inputSlices = 0;
  std::uint32_t recoverySlices = 0;
  std::vector<std::string> written;  // the set's files, the index last
};

[[nodiscard]] Par2CreateResult CreatePar2Set(const Par2CreateOptions& options, ProgressSink& sink,
                                             const KeepGoing& keepGoing = {});

// ---- Loading ----

// One file of a set, as its packets describe it.
struct Par2File {
  Md5Digest id{};
  Md5Digest md5{};
  Md5Digest md5First16k{};
  std::uint64_t length = 0;
  std::string name;
  NameVerdict nameVerdict = NameVerdict::Plain;  // anything but Plain: never read nor written
  bool recoverable = false;                      // in the recovery set
  bool hasSliceChecks = false;                   // its slice checksum packet was found
  std::vector<SliceCheck> slices;                // when hasSliceChecks
  std::uint32_t firstSlice = 0;                  // its first input slice
  std::uint32_t sliceCount = 0;
};

// An intact recovery slice: where its data lies.
struct Par2RecoverySlice {
  std::uint32_t exponent = 0;
  std::size_t par2File = 0;  // in Par2Set::par2Files
  std::uint64_t dataOffset = 0;
};

struct Par2Set {
  std::string folder;                  // with its final '/', "" for the current folder
  std::vector<std::string> par2Files;  // names in the folder that gave packets of the set
  Md5Digest setId{};
  std::uint64_t sliceSize = 0;
  std::uint32_t inputSlices = 0;
  std::vector<Par2File> files;              // the recovery set in slice order, then the others
  std::vector<Par2RecoverySlice> recovery;  // by exponent, one each
  std::string creator;
  std::size_t damagedPackets = 0;  // packets skipped for a wrong MD5
};

enum class Par2LoadOutcome {
  Loaded,
  NotOpened,     // the named file could not be opened, or is no regular file
  NoMainPacket,  // no intact main packet of any set
  MissingFiles,  // a file of the set has no intact description
  TooLarge,      // counts or sizes beyond what a set may hold, refused before any allocation
  Inconsistent,  // packets that contradict each other (slice counts, sizes)
  ReadFailed,
  Cancelled,
};

struct Par2LoadResult {
  Par2LoadOutcome outcome = Par2LoadOutcome::Loaded;
  std::string path;
  Par2Set set;
};

// Loads the set of the PAR2 file at `par2Path`: its packets, those of the volumes named after
// it and of every other regular file in its folder that starts with a PAR2 packet. Only packets
// whose MD5 checks are used.
[[nodiscard]] Par2LoadResult LoadPar2Set(const std::string& par2Path, ProgressSink& sink,
                                         const KeepGoing& keepGoing = {});

// ---- Verifying ----

enum class Par2FileState {
  Good,
  Damaged,  // present under its name with damaged slices or a wrong size
  Missing,
  FoundElsewhere,  // missing or damaged, but a whole copy is in the folder under another name
  NameRefused,     // its name is not a plain file name: left alone
  Link,            // its name is a symbolic link: left alone
  NotRegular,      // its name is a directory or a device: left alone
  Unreadable,
};

// A damaged or missing slice found whole at another place: `in` (a file of the folder) from
// `offset` on.
struct Par2SliceCopy {
  std::uint32_t slice = 0;  // of its file
  std::string in;
  std::uint64_t offset = 0;
};

struct Par2FileReport {
  Par2FileState state = Par2FileState::Good;
  std::vector<std::uint32_t> damagedSlices;  // of the file, for Damaged
  std::vector<Par2SliceCopy> slicesFound;    // of its damaged or missing slices, found elsewhere
  std::uint64_t size = 0;                    // the size found, for Damaged
  std::string foundAs;                       // for FoundElsewhere: the name holding the copy
};

enum class Par2VerifyOutcome { Verified, Cancelled };

struct Par2VerifyResult {
  Par2VerifyOutcome outcome = Par2VerifyOutcome::Verified;
  std::vector<Par2FileReport> files;  // as Par2Set::files
  std::uint32_t missingSlices = 0;    // input slices not found intact, in place or elsewhere
  std::uint32_t recoverySlices = 0;   // intact recovery slices
  bool allGood = false;
  bool repairable = false;  // every file not good can be rebuilt and written
};

[[nodiscard]] Par2VerifyResult VerifyPar2Set(const Par2Set& set, ProgressSink& sink,
                                             const KeepGoing& keepGoing = {});

// ---- Repairing ----

enum class Par2RepairOutcome {
  Repaired,  // every file of the set now matches its MD5
  NothingToRepair,
  TooFewRecoverySlices,
  Singular,   // the recovery slices at hand do not solve for the missing ones
  LeftAlone,  // a file that needs repair may not be written (see Par2FileState)
  ReadFailed,
  WriteFailed,
  Mismatch,  // a rebuilt file did not match its MD5: nothing was changed
  Refused,   // the approval refused a rebuilt file (`path`): nothing was changed
  OutOfMemory,
  Cancelled,
};

struct Par2RepairResult {
  Par2RepairOutcome outcome = Par2RepairOutcome::Repaired;
  std::string path;
  int error = 0;
  std::vector<std::string> repaired;  // names written
};

// Asked of each rebuilt file once every one matches its MD5 and before any is put in place:
// `file` its index in Par2Set::files, `rebuilt` its temporary file, open for reading too.
using Par2Approval = std::function<bool(std::size_t file, OutputFile& rebuilt)>;

// Rebuilds every file that `verification` (of this set, just made) found not good, each in a
// temporary file of the folder, checked against its MD5 (and by `approve`, when given) and only
// then put in place; a failure changes no file. Files found under other names are used as
// sources and left where they are.
[[nodiscard]] Par2RepairResult RepairPar2Set(const Par2Set& set,
                                             const Par2VerifyResult& verification,
                                             ProgressSink& sink, const KeepGoing& keepGoing = {},
                                             const Par2Tuning& tuning = {},
                                             const Par2Approval& approve = {});

}  // namespace kelvora::par2
