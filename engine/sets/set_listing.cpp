/*
 * Measures the files of a part set and finds the head part behind a continuation part. A head
 * part's inspection decides which files are listed, and the listing reuses the sizes and
 * identities that inspection took. The search runs the other way: it lists candidate head parts,
 * the guessed name first, until one's set counts the given file, and hands that listing back so
 * that the caller need not make it again.
 */
#include "engine/sets/set_listing.h"

#include "engine/format/path_names.h"
#include "engine/fs/file_io.h"

namespace kelvora {

namespace {

// The listing of the head part at headPath when its set counts partPath as one of its
// continuation parts, by spelling or by identity.
std::optional<PartSetFiles> SetCountingPart(const std::string& headPath,
                                            const std::string& partPath) {
  PartSetFiles set = ListPartSetFiles(headPath);
  const std::optional<FileIdentity> part = IdentifyFile(partPath);
  // Starts after the head part, which is no continuation part of itself; an empty listing skips
  // the loop.
  for (std::size_t k = 1; k < set.files.size(); ++k) {
    const SetFile& file = set.files[k];
    // Identity catches the same file under another spelling of its path. When partPath cannot be
    // identified, only an equal spelling matches.
    if (file.path == partPath ||
        (part && (file.identity ? file.identity == part : IdentifyFile(file.path) == part))) {
      return set;
    }
  }
  return std::nullopt;
}

}  // namespace

SetFile MeasureSetFile(const std::string& path) {
  SetFile file;
  file.path = path;
  if (const std::optional<FileMeasure> measure = MeasureFile(path)) {
    file.present = true;
    file.size = measure->size;
    file.identity = measure->identity;
  }
  return file;
}

std::uint64_t SumPresentSizes(const std::vector<SetFile>& files) {
  std::uint64_t total = 0;
  for (const SetFile& file : files) {
    total += file.present ? file.size : 0;
  }
  return total;
}

PartSetFiles ListPartSetFiles(const std::string& headPath) {
  PartSetFiles set;
  set.inspection = InspectPartSet(headPath);
  const PartSetInspection& inspection = set.inspection;
  if (inspection.outcome == InspectionOutcome::HeadNotOpened ||
      inspection.outcome == InspectionOutcome::BadSignature) {
    return set;
  }
  set.files.push_back(SetFile{headPath, true, inspection.headPartSize, inspection.headIdentity});
  for (const ContinuationPart& part :
       ContinuationPartsOf(headPath, inspection.rebuiltName, inspection.partCount)) {
    // Part indexes count from 1 and the inspection's vectors from 0: part 1 reads entry 0.
    const auto k = static_cast<std::size_t>(part.index - 1);
    const std::optional<std::uint64_t>& size = inspection.partSizes[k];
    // A part without a size stays in the list as not present with size 0, so later parts keep
    // their places.
    set.files.push_back(
        SetFile{part.path, size.has_value(), size.value_or(0), inspection.partIdentities[k]});
  }
  return set;
}

bool HasContinuationPartName(const std::string& path) {
  const std::string name = SplitDirectory(path).second;
  const std::size_t n = name.size();
  return n >= 3 && (name[n - 3] == 'd' || name[n - 3] == 'D') && IsDigit(name[n - 2]) &&
         IsDigit(name[n - 1]);
}

std::string GuessHeadPartName(const std::string& partPath) {
  if (partPath.size() < 3) {
    return partPath;
  }
  // "a.d07" gives "a.dlv" and "A.D07" gives "A.DLV".
  const bool upper = partPath[partPath.size() - 3] == 'D';
  return partPath.substr(0, partPath.size() - 3) + (upper ? "DLV" : "dlv");
}

std::optional<std::string> FindHeadPartOf(const std::string& partPath) {
  if (const std::optional<PartSetFiles> set = FindHeadPartListingOf(partPath)) {
    // A listing found here holds the head part and at least one continuation part, so front()
    // exists.
    return set->files.front().path;
  }
  return std::nullopt;
}

std::optional<PartSetFiles> FindHeadPartListingOf(const std::string& partPath) {
  const std::string guess = GuessHeadPartName(partPath);
  if (std::optional<PartSetFiles> set = SetCountingPart(guess, partPath)) {
    return set;
  }
  const auto [directory, fileName] = SplitDirectory(partPath);
  // Keeps the directory as the caller spelled it, separator included, so that candidates build
  // part paths comparable with partPath: "x/a.d01" gives "x/", a bare "a.d01" gives nothing.
  const std::string prefix = partPath.size() > fileName.size()
                                 ? partPath.substr(0, partPath.size() - fileName.size())
                                 : std::string();
  for (const std::string& name : ListDirectory(directory)) {
    const std::string candidate = prefix + name;
    if (candidate == guess || !HasHeadPartExtension(candidate)) {
      continue;
    }
    if (std::optional<PartSetFiles> set = SetCountingPart(candidate, partPath)) {
      return set;
    }
  }
  return std::nullopt;
}

}  // namespace kelvora
