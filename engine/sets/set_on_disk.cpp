#include "engine/sets/set_on_disk.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/format/partset.h"
#include "engine/format/path_names.h"
#include "engine/format/piece_names.h"
#include "engine/format/set_names.h"
#include "engine/fs/file_io.h"
#include "engine/sets/par2_on_disk.h"

namespace kelvora {

namespace {

constexpr std::string_view CHECKSUM_SUFFIX = "sha256";

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The length of the "rNN" that ends a recovery part's name (".r" and two digits or more), or 0.
std::size_t RecoverySuffixLength(const std::string& path) {
  const std::string name = FileNameOf(path);
  std::size_t digits = 0;
  while (digits < name.size() && IsDigit(name[name.size() - 1 - digits])) {
    ++digits;
  }
  const std::size_t r = name.size() - digits;
  if (digits < 2 || r < 2 || name[r - 1] != 'r' || name[r - 2] != '.') {
    return 0;
  }
  return digits + 1;
}

bool IsSidecarName(const std::string& path) {
  return EndsWith(path, CHECKSUM_SUFFIX) || RecoverySuffixLength(path) != 0;
}

// The recovery parts' digests the record cannot carry, as zeros.
std::vector<Digest> UnknownDigests(const RecoveryRecord& record) {
  return std::vector<Digest>(record.recoveryFiles.size(), Digest{});
}

// True when the record describes the set the checksum file lists: the same files with the same
// digests, the same original file, the same recovery parts' names (and the same figures where the
// checksum file records them).
bool RecordAgreesWith(const RecoveryRecord& record, const LoadedChecksums& loaded) {
  const SetChecksums described = ChecksumsOfRecord(record, UnknownDigests(record));
  const SetChecksums& listed = loaded.checksums;
  if (described.setFiles != listed.setFiles || described.source != listed.source ||
      described.recoveryParts.size() != listed.recoveryParts.size() ||
      described.numberedPieces != listed.numberedPieces) {
    return false;
  }
  for (std::size_t j = 0; j < described.recoveryParts.size(); ++j) {
    if (described.recoveryParts[j].name != listed.recoveryParts[j].name) {
      return false;
    }
  }
  return !listed.figuresRecorded ||
         (listed.partSize == described.partSize && listed.sourceSize == described.sourceSize);
}

// Every name the set the record describes owns, or would own at another count: the original file
// may be none of them.
std::vector<std::string> OwnNamesOf(const FoundRecord& found, const std::string& checksumPath) {
  std::vector<std::string> names = DataPathsOf(found);
  const std::vector<std::string> recovery = RecoveryPathsOf(found);
  names.insert(names.end(), recovery.begin(), recovery.end());
  names.push_back(checksumPath);
  if (HasHeadPartExtension(names.front())) {
    const std::vector<std::string> earlier =
        EarlierSetNames(names.front(), static_cast<int>(found.record.files.size()));
    names.insert(names.end(), earlier.begin(), earlier.end());
  }
  return names;
}

// True when a record that stands alone agrees with what the head part and the files on disk
// allow: figures a split writes, each file as long as those figures make it, the original file
// a name outside the set's own, the head part's count (when its header reads) or no continuation
// part beyond the record's count, and no more pieces than it counts.
bool RecordFitsTheSet(const FoundRecord& found, const SetLookup& lookup,
                      const std::string& checksumPath) {
  const RecoveryRecord& record = found.record;
  const SetChecksums described = ChecksumsOfRecord(record, UnknownDigests(record));
  if (record.files.empty() || !ChecksumFiguresAgree(described)) {
    return false;
  }
  for (std::size_t i = 0; i < record.files.size(); ++i) {
    if (record.files[i].size != SetFileLength(described, i)) {
      return false;
    }
  }
  const std::string source = found.folder + record.sourceName;
  const std::vector<std::string> own = OwnNamesOf(found, checksumPath);
  if (std::find(own.begin(), own.end(), source) != own.end()) {
    return false;
  }
  const std::string first = found.folder + record.files.front().name;
  const auto count = static_cast<int>(record.files.size());
  if (!described.numberedPieces) {
    if (lookup.set) {
      const FoundSet& set = *lookup.set;
      return set.kind == SetKind::Kelvora && set.files.front().path == first &&
             set.inspection.partCount == count;
    }
    // No header to read the count from: no part beyond the record's count may be there.
    for (const ContinuationPart& part : ContinuationParts(first, static_cast<int>(MAX_PARTS))) {
      if (part.index >= count && IdentifyFile(part.path)) {
        return false;
      }
    }
    return true;
  }
  if (lookup.set) {
    const FoundSet& set = *lookup.set;
    return set.kind == SetKind::Numbered && set.rebuiltName == source &&
           set.files.size() <= record.files.size();
  }
  return true;
}

// The file a sidecar's set is looked up from, when neither the checksum file nor a record names
// one: NAME.dlv for NAME.sha256, NAME.EXT.001 for NAME.EXT.sha256.
std::string GuessedFirstFile(const std::string& checksumPath) {
  const std::string stem = checksumPath.substr(0, checksumPath.size() - CHECKSUM_SUFFIX.size());
  const std::string name = FileNameOf(stem);
  const bool pieces =
      name.size() > 1 && name.substr(0, name.size() - 1).find('.') != std::string::npos;
  return stem + (pieces ? "001" : "dlv");
}

// What the recovery parts beside the checksum file say, read once each.
struct RecordsBeside {
  std::optional<FoundRecord> first;     // the first whole record naming the set's own files
  std::optional<FoundRecord> agreeing;  // the first that agrees with the checksum file
  bool differ = false;                  // two parts carry different records naming the set
  std::string refusedPath;              // the first part whose record the reader refused
  std::vector<SetFile> parts;           // every part opened, with its identity
};

RecordsBeside ReadRecords(const std::string& checksumPath, const LoadedChecksums& checksumFile) {
  RecordsBeside records;
  const bool loaded = checksumFile.state == ChecksumFileState::Loaded;
  for (const std::string& path : RecoveryPartsBeside(checksumPath)) {
    RecoveryPartReading reading = ReadRecordOfPart(path);
    if (reading.identity) {
      records.parts.push_back(SetFile{path, true, 0, reading.identity});
    }
    if (reading.reading == RecordReading::Refused) {
      if (records.refusedPath.empty()) {
        records.refusedPath = path;
      }
      continue;
    }
    if (reading.reading != RecordReading::Read ||
        !RecordNamesTheSet(*reading.found, checksumPath)) {
      continue;
    }
    if (loaded && !records.agreeing && RecordAgreesWith(reading.found->record, checksumFile)) {
      records.agreeing = *reading.found;
    }
    if (!records.first) {
      records.first = std::move(reading.found);
    } else if (reading.found->bytes != records.first->bytes) {
      records.differ = true;
    }
  }
  return records;
}

void AddLinks(SetOnDisk& found, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (!path.empty() && IsSymbolicLink(path) &&
        std::find(found.links.begin(), found.links.end(), path) == found.links.end()) {
      found.links.push_back(path);
    }
  }
}

}  // namespace

std::string SetOnDisk::FirstLinkOf(const std::vector<std::string>& paths) const {
  for (const std::string& path : paths) {
    if (std::find(links.begin(), links.end(), path) != links.end()) {
      return path;
    }
  }
  return "";
}

std::string ChecksumFileOf(const std::string& anyFile) {
  if (EndsWith(anyFile, CHECKSUM_SUFFIX)) {
    return anyFile;
  }
  if (const std::size_t suffix = RecoverySuffixLength(anyFile); suffix != 0) {
    return anyFile.substr(0, anyFile.size() - suffix) + std::string(CHECKSUM_SUFFIX);
  }
  if (HasNumberedPieceName(anyFile)) {
    // NAME.EXT.001 -> NAME.EXT.sha256
    return MakePieceChecksumFileName(anyFile.substr(0, anyFile.rfind('.')));
  }
  return MakeChecksumFileName(anyFile);
}

SetOnDisk FindSetByName(const std::string& anyFile, const FindOptions& options) {
  SetOnDisk found;
  found.givenPath = anyFile;
  const bool sidecar = !options.givenIsHeadPart && IsSidecarName(anyFile);
  std::string checksumPath;
  if (sidecar) {
    checksumPath = ChecksumFileOf(anyFile);
  } else {
    found.lookup = options.givenIsHeadPart ? FindHeadPartSet(anyFile) : FindSet(anyFile);
    if (!found.lookup.set) {
      checksumPath = ChecksumFileOf(anyFile);
    } else if (const FoundSet& set = *found.lookup.set; set.kind == SetKind::Kelvora) {
      checksumPath = MakeChecksumFileName(set.files.front().path);
    } else if (set.kind == SetKind::Numbered && set.rebuiltName) {
      checksumPath = MakePieceChecksumFileName(*set.rebuiltName);
    }
  }
  if (checksumPath.empty()) {
    // GNU split's pieces carry no checksum file and no recovery parts.
    std::vector<std::string> names;
    for (const SetFile& file : found.lookup.set->files) {
      names.push_back(file.path);
    }
    AddLinks(found, names);
    return found;
  }
  found.checksumFile = LoadChecksums(checksumPath);
  RecordsBeside records = ReadRecords(checksumPath, found.checksumFile);

  if (sidecar) {
    const std::string first = found.checksumFile.state == ChecksumFileState::Loaded
                                  ? found.checksumFile.setPaths.front()
                              : records.first ? DataPathsOf(*records.first).front()
                                              : GuessedFirstFile(checksumPath);
    found.lookup = FindSet(first);
  }

  // The one decision of what the set is checked and repaired against.
  if (found.checksumFile.state == ChecksumFileState::Loaded) {
    found.trust = SetReference::ChecksumFile;
    found.reference = found.checksumFile;
    if (records.agreeing) {
      found.recordStanding = RecordStanding::Used;
      found.recordPath = records.agreeing->path;
      found.record = std::make_shared<const FoundRecord>(std::move(*records.agreeing));
    } else if (records.first) {
      found.recordStanding = RecordStanding::Disagrees;
      found.recordPath = records.first->path;
    } else if (!records.refusedPath.empty()) {
      found.recordStanding = RecordStanding::Refused;
      found.recordPath = records.refusedPath;
    }
  } else if (records.first) {
    found.recordPath = records.first->path;
    if (records.differ) {
      found.recordStanding = RecordStanding::Conflicting;
    } else if (!RecordFitsTheSet(*records.first, found.lookup, checksumPath)) {
      found.recordStanding = RecordStanding::Unfit;
    } else {
      found.recordStanding = RecordStanding::Used;
      found.trust = SetReference::Record;
      found.reference =
          LoadedFromRecord(*records.first, checksumPath, UnknownDigests(records.first->record));
      found.record = std::make_shared<const FoundRecord>(std::move(*records.first));
    }
  } else if (!records.refusedPath.empty()) {
    found.recordStanding = RecordStanding::Refused;
    found.recordPath = records.refusedPath;
  }
  if (!found.HasReference()) {
    found.reference.path = checksumPath;
    found.reference.state = found.checksumFile.state;
  }

  // Every name of the set that is a link, to be reported and left alone.
  std::vector<std::string> names;
  if (found.lookup.set) {
    for (const SetFile& file : found.lookup.set->files) {
      names.push_back(file.path);
    }
  }
  names.insert(names.end(), found.reference.setPaths.begin(), found.reference.setPaths.end());
  names.insert(names.end(), found.reference.recoveryPaths.begin(),
               found.reference.recoveryPaths.end());
  const std::vector<std::string> beside = RecoveryPartsBeside(checksumPath);
  names.insert(names.end(), beside.begin(), beside.end());
  names.push_back(checksumPath);
  AddLinks(found, names);

  found.sidecars = std::move(records.parts);
  if (found.checksumFile.identity) {
    found.sidecars.push_back(SetFile{checksumPath, true, 0, found.checksumFile.identity});
  }
  for (const std::string& link : found.links) {
    found.sidecars.push_back(SetFile{link, true, 0, IdentifyName(link)});
  }
  return found;
}

SetOnDisk FindSetOnDisk(const std::string& anyFile, const FindOptions& options) {
  if (!options.givenIsHeadPart && par2::HasPar2Name(FileNameOf(anyFile))) {
    return FindSetOfPar2(anyFile);
  }
  SetOnDisk found = FindSetByName(anyFile, options);
  if (options.withPar2) {
    AttachPar2(found);
  }
  return found;
}

}  // namespace kelvora
