// The PAR2 set beside a set found on disk, and the set a PAR2 file protects.
#pragma once

#include <string>

#include "engine/sets/set_on_disk.h"

namespace kelvora {

// The set `anyFile` belongs to by its own name, with no PAR2 set looked for.
[[nodiscard]] SetOnDisk FindSetByName(const std::string& anyFile, const FindOptions& options);

// The set of the PAR2 file at par2Path: the set its first file belongs to, with the PAR2 set.
[[nodiscard]] SetOnDisk FindSetOfPar2(const std::string& par2Path);

// Loads the PAR2 set beside found's set (Par2IndexOf, or its checksum file's name with "par2";
// the first of its volumes there when the index is lost) into `found`, when it names one of the
// set's files.
void AttachPar2(SetOnDisk& found);

}  // namespace kelvora
