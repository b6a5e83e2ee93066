/*
 * Ties PAR2 sets to the sets they protect, in both directions: AttachPar2 starts from a set or its
 * checksum file and looks for a PAR2 file by name, while FindSetOfPar2 starts from the PAR2 file
 * and looks for the set. Both load through LoadInto and accept a match only when the two sides
 * share a file name. JudgePar2Set comes last, once both the reference and the PAR2 data have been
 * checked, and compares their verdicts.
 */
#include "engine/sets/par2_on_disk.h"

#include <algorithm>
#include <set>

#include "engine/format/path_names.h"
#include "engine/format/set_names.h"
#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"

namespace kelvora {

namespace {

// Neither suffix holds the dot, so swapping one for the other keeps the dot already in the name.
constexpr std::string_view CHECKSUM_SUFFIX = "sha256";
constexpr std::string_view PAR2_SUFFIX = "par2";

// One shared name is enough. Names whose verdict is not Plain never count as a match.
bool NamesAnyOf(const par2::Par2Set& set, const std::set<std::string>& names) {
  return std::any_of(set.files.begin(), set.files.end(), [&](const par2::Par2File& file) {
    return file.nameVerdict == par2::NameVerdict::Plain && names.count(file.name) != 0;
  });
}

// The file names of the set found: its files on disk, and those its reference lists.
std::set<std::string> NamesOfSet(const SetOnDisk& found) {
  std::set<std::string> names;
  if (found.lookup.set) {
    for (const SetFile& file : found.lookup.set->files) {
      names.insert(FileNameOf(file.path));
    }
  }
  for (const std::string& path : found.reference.setPaths) {
    names.insert(FileNameOf(path));
  }
  return names;
}

// The file a PAR2 set is loaded from: the index, or where it is lost, its first volume there.
std::string LoadablePar2File(const std::string& indexPath) {
  // Anything at the index's name is returned, even a link, so that LoadInto can report on it.
  // Volumes are tried only when nothing is there.
  if (LookAtName(indexPath, false) != NameKind::Nothing) {
    return indexPath;
  }
  const std::string folder = FolderOf(indexPath);
  const std::string base = par2::SetBaseName(FileNameOf(indexPath));
  // An empty folder is listed as ".", but the path returned is still built from the empty text, so
  // it stays relative in the same way as indexPath.
  for (const std::string& name : ListDirectory(folder.empty() ? "." : folder)) {
    if (par2::IsVolumeName(name, base) &&
        LookAtName(folder + name, false) == NameKind::RegularFile) {
      return folder + name;
    }
  }
  return "";
}

// Loads the PAR2 set of `path` into `found`; false when it does not load.
bool LoadInto(SetOnDisk& found, const std::string& path) {
  found.par2Path = path;
  // Checked before loading, so a link is reported as not opened and its target is not read as a
  // PAR2 set.
  if (LookAtName(path, false) == NameKind::Link) {
    found.par2Standing = Par2Standing::NotLoaded;
    found.par2Load = par2::Par2LoadOutcome::NotOpened;
    found.par2IsLink = true;
    return false;
  }
  ProgressSink unreported;
  par2::Par2LoadResult loaded = par2::LoadPar2Set(path, unreported);
  found.par2Load = loaded.outcome;
  if (loaded.outcome != par2::Par2LoadOutcome::Loaded) {
    found.par2Standing = Par2Standing::NotLoaded;
    return false;
  }
  found.par2Standing = Par2Standing::Used;
  found.par2 = std::make_shared<const par2::Par2Set>(std::move(loaded.set));
  return true;
}

}  // namespace

std::string Par2IndexOf(const FoundSet& set) {
  // The set must hold at least one file, since its first path supplies the folder or the name.
  // This branch relies on the checksum name ending in the suffix: "photo.sha256" is cut to
  // "photo." and becomes "photo.par2".
  if (set.kind == SetKind::Kelvora) {
    const std::string checksum = MakeChecksumFileName(set.files.front().path);
    return checksum.substr(0, checksum.size() - CHECKSUM_SUFFIX.size()) + std::string(PAR2_SUFFIX);
  }
  const std::string& prefix = set.piecePrefix;
  // Adds a dot only where the prefix lacks one: "photo.jpg." gives "photo.jpg.par2" and "x" gives
  // "x.par2".
  return FolderOf(set.files.front().path) + prefix +
         (!prefix.empty() && prefix.back() == '.' ? "" : ".") + std::string(PAR2_SUFFIX);
}

void AttachPar2(SetOnDisk& found) {
  std::string index;
  if (found.lookup.set) {
    // Without a set, the checksum file's own path can still lead to the index. The size must
    // exceed the suffix, so a path of just "sha256" gives none.
    index = Par2IndexOf(*found.lookup.set);
  } else if (const std::string& checksum = found.reference.path;
             checksum.size() > CHECKSUM_SUFFIX.size() &&
             checksum.compare(checksum.size() - CHECKSUM_SUFFIX.size(), CHECKSUM_SUFFIX.size(),
                              CHECKSUM_SUFFIX) == 0) {
    index = checksum.substr(0, checksum.size() - CHECKSUM_SUFFIX.size()) + std::string(PAR2_SUFFIX);
  }
  const std::string path = index.empty() ? index : LoadablePar2File(index);
  if (path.empty()) {
    return;
  }
  // Loaded into a separate object so that found stays untouched when the PAR2 set turns out to
  // cover other files.
  SetOnDisk attached;
  if (!LoadInto(attached, path)) {
    // A failed load is still recorded, with its path and reason, though no names could be
    // compared.
    found.par2Path = attached.par2Path;
    found.par2Standing = attached.par2Standing;
    found.par2Load = attached.par2Load;
    found.par2IsLink = attached.par2IsLink;
    return;
  }
  // A PAR2 set of other files under the set's name protects nothing of it.
  if (!NamesAnyOf(*attached.par2, NamesOfSet(found))) {
    return;
  }
  found.par2Path = attached.par2Path;
  found.par2Standing = attached.par2Standing;
  found.par2 = std::move(attached.par2);
}

SetOnDisk FindSetOfPar2(const std::string& par2Path) {
  SetOnDisk alone;
  // This result is returned whenever no set can be matched; after a successful load it still
  // carries the PAR2 set.
  alone.lookup.failure = LookupFailure::NotASet;
  if (!LoadInto(alone, par2Path)) {
    return alone;
  }
  // The set the PAR2 set's first file by name that is there belongs to, when that set's files
  // are among those the PAR2 set protects.
  const par2::Par2Set& set = *alone.par2;
  std::vector<std::string> names;
  for (const par2::Par2File& file : set.files) {
    // The name comes from the PAR2 data, so it must be Plain before it is joined to the folder.
    if (file.nameVerdict == par2::NameVerdict::Plain &&
        LookAtName(set.folder + file.name, false) == NameKind::RegularFile) {
      names.push_back(file.name);
    }
  }
  if (names.empty()) {
    return alone;
  }
  // Taking the smallest name makes the choice independent of the order in which the PAR2 set lists
  // its files.
  SetOnDisk found =
      FindSetByName(set.folder + *std::min_element(names.begin(), names.end()), FindOptions{});
  if (!NamesAnyOf(set, NamesOfSet(found))) {
    return alone;
  }
  found.par2 = alone.par2;
  found.par2Path = alone.par2Path;
  found.par2Standing = alone.par2Standing;
  return found;
}

Par2Standing JudgePar2Set(const SetOnDisk& found,
                          const std::vector<std::string>& checkedByReference,
                          const std::vector<std::string>& wholeByReference,
                          const par2::Par2VerifyResult& par2) {
  // Without a PAR2 set in use there is nothing to compare, so the earlier standing is passed on.
  if (!found.par2 || found.par2Standing != Par2Standing::Used) {
    return found.par2Standing;
  }
  std::set<std::string> checked;
  std::set<std::string> whole;
  for (const std::string& path : checkedByReference) {
    checked.insert(FileNameOf(path));
  }
  for (const std::string& path : wholeByReference) {
    whole.insert(FileNameOf(path));
  }
  const par2::Par2Set& set = *found.par2;
  // Entry i of the results belongs to file i of the set; the double bound stops at the shorter
  // list.
  for (std::size_t i = 0; i < set.files.size() && i < par2.files.size(); ++i) {
    const std::string& name = set.files[i].name;
    // A file the reference did not check has no second verdict, so it cannot cause a disagreement.
    if (checked.count(name) == 0) {
      continue;
    }
    const bool wholeByPar2 = par2.files[i].state == par2::Par2FileState::Good;
    // Two verdicts of damaged agree as well as two of whole. A file that is Good by PAR2 but not
    // whole by the reference, or the reverse, settles the result at once.
    if (wholeByPar2 != (whole.count(name) != 0)) {
      return Par2Standing::Disagrees;
    }
  }
  return Par2Standing::Used;
}

}  // namespace kelvora
