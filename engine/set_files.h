// What the names of a part set name on disk now, judged by file identity rather than spelling.
#pragma once

#include <optional>
#include <string>

#include "engine/file_io.h"
#include "engine/partset.h"

namespace kelvora {

enum class SetFilesCheck {
  Distinct,    // every existing file of the set is a file of its own, and none is `other`
  HoldsOther,  // a name of the set names the file `other`
  SharesFile,  // two names of the set name one file (hard links, or links to one file)
};

struct SetFilesReport {
  SetFilesCheck check = SetFilesCheck::Distinct;
  std::string path;  // the name of the set found to be `other`, or the second of two that share
};

// Looks at the files the head part headPath and the names of `parts` name now; `other` is a
// file that must not be one of them (the split's source, the join's output).
[[nodiscard]] SetFilesReport CheckSetFiles(const std::string& headPath,
                                           const ContinuationParts& parts,
                                           const std::optional<FileIdentity>& other);

}  // namespace kelvora
