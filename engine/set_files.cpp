/*
 * Looks for two clashes among the names of a set, comparing file identities rather than paths: a
 * name that leads to the file `other`, reported first, and two names that lead to one file.
 */
#include "engine/set_files.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kelvora {

SetFilesReport CheckSetFiles(const std::string& headPath, const ContinuationParts& parts,
                             const std::optional<FileIdentity>& other) {
  std::vector<std::pair<FileIdentity, std::string>> found;
  const auto look = [&](const std::string& path) {
    // Names that yield no identity are left out of both checks.
    if (const std::optional<FileIdentity> identity = IdentifyFile(path)) {
      found.emplace_back(*identity, path);
    }
  };
  look(headPath);
  for (const ContinuationPart& part : parts) {
    look(part.path);
  }
  for (const auto& [identity, path] : found) {
    // An empty `other` equals no identity, so this check then finds nothing.
    if (identity == other) {
      return SetFilesReport{SetFilesCheck::HoldsOther, path};
    }
  }
  // The first name of the set that repeats an earlier one's file.
  std::vector<std::size_t> order(found.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  const auto key = [&found](std::size_t i) {
    return std::make_pair(found[i].first.device, found[i].first.inode);
  };
  // Sorting brings equal files together, and stability keeps them in the set's order.
  std::stable_sort(order.begin(), order.end(),
                   [&key](std::size_t a, std::size_t b) { return key(a) < key(b); });
  std::size_t repeat = found.size();
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (key(order[i]) == key(order[i - 1])) {
      // For files A, B, A, B the order is 0, 2, 1, 3; the repeats are 2 and 3, and 2 is reported.
      repeat = std::min(repeat, order[i]);
    }
  }
  if (repeat < found.size()) {
    return SetFilesReport{SetFilesCheck::SharesFile, found[repeat].second};
  }
  return SetFilesReport{};
}

}  // namespace kelvora
