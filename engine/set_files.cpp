#include "engine/set_files.h"

namespace kelvora {

bool SetHoldsFile(const std::string& headPath, const ContinuationParts& parts,
                  const FileIdentity& identity) {
  if (IdentifyFile(headPath) == identity) {
    return true;
  }
  for (const ContinuationPart& part : parts) {
    if (IdentifyFile(part.path) == identity) {
      return true;
    }
  }
  return false;
}

}  // namespace kelvora
