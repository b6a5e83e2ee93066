#include "engine/fs/replace_check.h"

#include <unistd.h>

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

std::optional<std::string> SymbolicLinkTarget(const std::string& path) {
  std::vector<char> target(256);
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) {
      return std::nullopt;
    }
    if (static_cast<std::size_t>(length) < target.size()) {
      return std::string(target.data(), static_cast<std::size_t>(length));
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace kelvora
