// What the names of a part set name on disk now, judged by file identity rather than spelling.
#pragma once

#include <optional>
#include <string>

#include "engine/file_io.h"
#include "engine/partset.h"

namespace kelvora {

// True when `identity` is the file at headPath or at any name of `parts`.
[[nodiscard]] bool SetHoldsFile(const std::string& headPath, const ContinuationParts& parts,
                                const FileIdentity& identity);

}  // namespace kelvora
