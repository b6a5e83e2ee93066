// A set found once, from any of its files, with everything every operation needs of it: its
// files as found (identities from the opened files), its checksum file as loaded, its recovery
// parts' record, and the one decision of which of them the set is checked and repaired against.
// Join, verify, repair, info and the window all take this value; none looks at the set again to
// decide what to trust.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/integrity/checksum_load.h"
#include "engine/par2/par2.h"
#include "engine/recovery/recovery_set.h"
#include "engine/sets/set_lookup.h"

namespace kelvora {

// The order of trust: a checksum file that loads (its names the set's, its figures a split's) is
// the reference; the recovery parts' record stands in only where no checksum file loads, and
// only when it agrees with the head part and the files on disk.
enum class SetReference {
  ChecksumFile,
  Record,
  Nothing,  // neither: the set can be joined unchecked, and not verified or repaired
};

// What became of the record the recovery parts carry.
enum class RecordStanding {
  NoRecord,  // no recovery part beside the set carries one (none there, or an earlier kind)
  Used,      // it agrees with the checksum file, or stands in for a lost one
  // It disagrees with the checksum file that is the reference: stale or foreign. Not used; its
  // recovery parts cannot repair the set.
  Disagrees,
  // It stands alone but describes a set the head part or the files on disk do not (figures,
  // count, names), or names the original file as one of the set's own names. Not used.
  Unfit,
  // No checksum file, and the recovery parts carry records that differ: none is taken.
  Conflicting,
  // A recovery part ends in a record this reader refuses (damaged, or written by a stranger).
  Refused,
};

// What became of a PAR2 set that protects the set's files (given, or NAME.par2 beside it). Its
// MD5s come after the reference in the order of trust: where they disagree with it, it is not
// used.
enum class Par2Standing {
  NoPar2,     // none given, and none beside the set that names one of its files
  Used,       // loaded; it stands beside the reference, or alone where there is none
  NotLoaded,  // the PAR2 file does not load (see par2Load), or is a symbolic link (not read)
  // A file the reference calls whole the PAR2 set calls damaged or missing, or the other way
  // round: it describes other bytes. Not used.
  Disagrees,
};

struct SetOnDisk {
  std::string givenPath;  // the file the set was found from
  // The set as its files' names find it; it may have failed (a lost head part) where the
  // checksum file or the record still describe the set.
  SetLookup lookup;
  // The checksum file as read, once ("" for sets that have none by their naming: GNU pieces).
  LoadedChecksums checksumFile;
  // What the set is checked against: the checksum file, or the record made into its form (the
  // recovery parts' digests left zero, as the record cannot carry them); NotFound when nothing.
  LoadedChecksums reference;
  SetReference trust = SetReference::Nothing;
  std::shared_ptr<const FoundRecord> record;  // when recordStanding is Used
  RecordStanding recordStanding = RecordStanding::NoRecord;
  std::string recordPath;  // the recovery part the standing is about
  // Names of the set (its files, recovery parts, checksum file) that are symbolic links: never
  // read as the set's, never written through, reported and left alone.
  std::vector<std::string> links;
  // The set's other files than its data (its checksum file and the recovery parts beside it),
  // with their identities as opened where found; a link among them with its own identity.
  std::vector<SetFile> sidecars;
  // The PAR2 set that protects the set's files, when par2Standing is Used; par2Path is the file
  // it was loaded from (or would be).
  std::shared_ptr<const par2::Par2Set> par2;
  Par2Standing par2Standing = Par2Standing::NoPar2;
  std::string par2Path;
  par2::Par2LoadOutcome par2Load = par2::Par2LoadOutcome::Loaded;
  bool par2IsLink = false;  // par2Path is a symbolic link: not read (NotLoaded)

  [[nodiscard]] bool HasReference() const { return trust != SetReference::Nothing; }
  // The recovery parts may serve a repair: they carry the record in use, or no record at all
  // (parts of an earlier kind, checked against the checksum file).
  [[nodiscard]] bool RecoveryUsable() const {
    return recordStanding == RecordStanding::NoRecord || recordStanding == RecordStanding::Used;
  }
  // The path of the first of `paths` that is a link, or "".
  [[nodiscard]] std::string FirstLinkOf(const std::vector<std::string>& paths) const;
};

struct FindOptions {
  bool givenIsHeadPart = false;  // the file given is the head part of a set, whatever its name
  bool withPar2 = false;  // also load the PAR2 set beside it (Par2IndexOf), when there is one
};

// The set `anyFile` belongs to: a head part, a continuation part, a piece, the checksum file or a
// recovery part, each by its own name (NAME.rNN and NAME.sha256 belong to the set whose checksum
// file is NAME.sha256: `x.bin.r01` to the pieces of x.bin, `x.r01` to the part set x.*). Each
// file of the set is opened once here, the checksum file included.
[[nodiscard]] SetOnDisk FindSetOnDisk(const std::string& anyFile, const FindOptions& options = {});

// A PAR2 file given (NAME.par2, NAME.volA+B.par2) is loaded with the other PAR2 files of its set
// in its folder; the set found is the one its first file belongs to, when that file is one of a
// set, else only the PAR2 set's files, with no reference but the PAR2 set.

// The PAR2 index that protects `set`: its checksum file's name with "par2" for "sha256"
// (report.par2, backup.tar.par2), or GNU split's prefix then "par2" (x.par2, data.bin.par2).
[[nodiscard]] std::string Par2IndexOf(const FoundSet& set);

// The order of trust for the PAR2 set of `found`, once both have checked the files: Disagrees
// when a file both describe is whole by the reference (one of `wholeByReference`) but not by the
// PAR2 set, or whole by the PAR2 set but checked and not whole by the reference (one of
// `checkedByReference` missing from `wholeByReference`); else Used. File names, in its folder.
[[nodiscard]] Par2Standing JudgePar2Set(const SetOnDisk& found,
                                        const std::vector<std::string>& checkedByReference,
                                        const std::vector<std::string>& wholeByReference,
                                        const par2::Par2VerifyResult& par2);

// The checksum file that belongs with `anyFile` by the rule FindSetOnDisk follows; "" for a file
// of a set that has none (GNU split's pieces).
[[nodiscard]] std::string ChecksumFileOf(const std::string& anyFile);

}  // namespace kelvora
