/*
 * Finds names that lead to the same file by comparing device and inode, so different spellings and
 * hard links count as one. The overload taking a head path and its parts gathers their names and
 * passes them to the general `CheckSetFiles`, which tests them against the other files first and
 * then against each other through `FirstRepeat`.
 */
#include "engine/fs/set_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace kelvora {

std::optional<std::size_t> FirstRepeat(const std::vector<FileIdentity>& files) {
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  const auto key = [&files](std::size_t i) {
    return std::make_pair(files[i].device, files[i].inode);
  };
  // Sorting brings equal files together, and stability keeps their indexes ascending, so every
  // entry equal to its predecessor is a repeat. For files A, B, B, A with A below B the order is
  // 0, 3, 1, 2: the repeats are 3 and 2, and the smaller, 2, is returned.
  std::stable_sort(order.begin(), order.end(),
                   [&key](std::size_t a, std::size_t b) { return key(a) < key(b); });
  std::optional<std::size_t> repeat;
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (key(order[i]) == key(order[i - 1]) && (!repeat || order[i] < *repeat)) {
      repeat = order[i];
    }
  }
  return repeat;
}

SetFilesReport CheckSetFiles(const std::vector<std::string>& names,
                             const std::vector<FileIdentity>& others) {
  // Names without an identity are left out, so an index into `found` may differ from one into
  // `names`; each path is kept beside its identity for the report.
  std::vector<std::pair<FileIdentity, std::string>> found;
  for (const std::string& name : names) {
    if (const std::optional<FileIdentity> identity = IdentifyFile(name)) {
      found.emplace_back(*identity, name);
    }
  }
  for (const auto& [identity, path] : found) {
    if (std::find(others.begin(), others.end(), identity) != others.end()) {
      return SetFilesReport{SetFilesCheck::HoldsOther, path};
    }
  }
  // The first name of the set that repeats an earlier one's file.
  std::vector<FileIdentity> identities;
  identities.reserve(found.size());
  for (const auto& entry : found) {
    identities.push_back(entry.first);
  }
  if (const std::optional<std::size_t> repeat = FirstRepeat(identities)) {
    return SetFilesReport{SetFilesCheck::SharesFile, found[*repeat].second};
  }
  return SetFilesReport{};
}

SetFilesReport CheckSetFiles(const std::string& headPath, const ContinuationParts& parts,
                             const std::optional<FileIdentity>& other) {
  std::vector<std::string> names{headPath};
  for (const ContinuationPart& part : parts) {
    names.push_back(part.path);
  }
  std::vector<FileIdentity> others;
  if (other) {
    others.push_back(*other);
  }
  return CheckSetFiles(names, others);
}

NameKind LookAtName(const std::string& path, bool followLinks) {
  struct stat status {};
  const int got = followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  // Any failed look-up counts as Nothing, a folder that may not be searched as well as a missing
  // name.
  if (path.empty() || got != 0) {
    return NameKind::Nothing;
  }
  // Reached only when links are not followed, since stat reports the link's target.
  if (S_ISLNK(status.st_mode)) {
    return NameKind::Link;
  }
  if (S_ISREG(status.st_mode)) {
    return NameKind::RegularFile;
  }
  return S_ISDIR(status.st_mode) ? NameKind::Directory : NameKind::Other;
}

}  // namespace kelvora
