// Whether writing at a path would replace a file there, judged by file identity as the split and
// the join judge their own names, for the question a front end asks before it lets them replace.
#pragma once

#include <string>
#include <vector>

namespace kelvora {

// True when `path` names a file with content to lose (a regular file, also through a symbolic
// link) that is none of the files `inputs` name: a file a split or join would replace rather
// than refuse.
[[nodiscard]] bool WouldReplace(const std::string& path, const std::vector<std::string>& inputs);

}  // namespace kelvora
