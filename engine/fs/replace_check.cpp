/*
 * Looks for the path's file identity among those of the inputs; when the path's own identity
 * cannot be read, no input matches and the answer is true.
 */
#include "engine/fs/replace_check.h"

#include <algorithm>
#include <vector>

#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"

namespace kelvora {

bool WouldReplace(const std::string& path, const std::vector<std::string>& inputs) {
  if (LookAtName(path, true) != NameKind::RegularFile) {
    return false;
  }
  const std::optional<FileIdentity> there = IdentifyFile(path);
  return std::none_of(inputs.begin(), inputs.end(), [&](const std::string& input) {
    return there && IdentifyFile(input) == there;
  });
}

}  // namespace kelvora
