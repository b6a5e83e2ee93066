/*
 * Finds the set behind a chosen file, then derives its figures and a proposed path from the
 * result. Both later steps work from the SetOnDisk the lookup returned, and give zeros or an empty
 * string when it holds no set.
 */
#include "engine/sets/chosen_set.h"

#include "engine/format/path_names.h"

namespace kelvora {

SetOnDisk FindSetOfChosenFile(const std::string& path) {
  FindOptions asHeadPart;
  asHeadPart.givenIsHeadPart = true;
  SetOnDisk found = FindSetOnDisk(path, asHeadPart);
  if (found.lookup.set || found.lookup.failure != LookupFailure::NotAHeadPart) {
    return found;
  }
  SetOnDisk byName = FindSetOnDisk(path);
  return byName.lookup.set ? byName : found;
}

SetFigures FiguresOf(const SetOnDisk& found) {
  SetFigures figures;
  if (!found.lookup.set || found.lookup.set->files.empty()) {
    return figures;
  }
  const FoundSet& set = *found.lookup.set;
  figures.fileCount = set.files.size();
  figures.missingCount = static_cast<std::uint64_t>(set.missingCount);
  figures.firstFileSize = set.files.front().size;
  const std::size_t listed = found.reference.setPaths.size();
  // The longer reference list decides: 3 files with 1 missing, against 5 listed, become 5 files
  // with 3 missing.
  if (set.kind != SetKind::Kelvora && found.HasReference() && listed > set.files.size()) {
    figures.missingCount += listed - set.files.size();
    figures.fileCount = listed;
  }
  // Must follow the correction above, or a set short of its last pieces would get a size.
  if (figures.missingCount == 0 && !set.wrongSizedPart) {
    figures.rebuiltSize = RebuiltSize(set);
  }
  return figures;
}

std::string SuggestedRebuiltPath(const SetOnDisk& found) {
  if (!found.lookup.set) {
    return "";
  }
  const FoundSet& set = *found.lookup.set;
  const LoadedChecksums& reference = found.reference;
  const std::string& name = reference.checksums.source.name;
  if (reference.state == ChecksumFileState::Loaded && !name.empty() && name != "." &&
      name != ".." && name.find('/') == std::string::npos) {
    return reference.sourcePath;
  }
  if (set.rebuiltName) {
    return *set.rebuiltName;
  }
  std::string prefix = set.piecePrefix;
  // Strips a whole run of separators: "a-_" gives "a", while "--" ends up empty and gives no path.
  while (!prefix.empty() &&
         (prefix.back() == '.' || prefix.back() == '-' || prefix.back() == '_')) {
    prefix.pop_back();
  }
  return set.files.empty() || prefix.empty() ? "" : FolderOf(set.files.front().path) + prefix;
}

}  // namespace kelvora
