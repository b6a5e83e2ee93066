// What the names of a part set name on disk now, judged by file identity rather than spelling:
// the one rule for "no two names of a set are one file, and none is the source or the output".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/format/partset.h"
#include "engine/fs/file_io.h"

namespace kelvora {

enum class SetFilesCheck {
  Distinct,    // every existing file of the set is a file of its own, and none is an `other`
  HoldsOther,  // a name of the set names one of the files `others`
  SharesFile,  // two names of the set name one file (hard links, or links to one file)
};

struct SetFilesReport {
  SetFilesCheck check = SetFilesCheck::Distinct;
  std::string path;  // the name of the set found to be an other, or the second of two that share
};

// The position of the first of `files` that is the same file as one before it; nothing when
// every one is a file of its own. Sorted once, not searched per file.
[[nodiscard]] std::optional<std::size_t> FirstRepeat(const std::vector<FileIdentity>& files);

// Looks at the files `names` name now; `others` are files that must not be one of them (the
// split's source, the join's output). A name that names nothing is passed over.
[[nodiscard]] SetFilesReport CheckSetFiles(const std::vector<std::string>& names,
                                           const std::vector<FileIdentity>& others);

// The same for the head part headPath and the names of `parts`, with at most one other.
[[nodiscard]] SetFilesReport CheckSetFiles(const std::string& headPath,
                                           const ContinuationParts& parts,
                                           const std::optional<FileIdentity>& other);

// What a name names, the name itself looked at (a symbolic link is a Link), or with the links
// that end it followed.
enum class NameKind { Nothing, Link, RegularFile, Directory, Other };

[[nodiscard]] NameKind LookAtName(const std::string& path, bool followLinks);

}  // namespace kelvora
