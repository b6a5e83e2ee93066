/*
 * Turns a head part's path and counts into the lists of names a set owns, or that an earlier set
 * may have left. All begins with the result of DataFiles, so both keep one order.
 */
#include "engine/set_names.h"

#include "engine/checksum.h"
#include "engine/partset.h"

namespace kelvora {

std::vector<std::string> SetNames::DataFiles() const {
  std::vector<std::string> names{headPart};
  names.insert(names.end(), continuationParts.begin(), continuationParts.end());
  return names;
}

std::vector<std::string> SetNames::All() const {
  std::vector<std::string> names = DataFiles();
  names.insert(names.end(), recoveryParts.begin(), recoveryParts.end());
  names.push_back(checksumFile);
  return names;
}

SetNames NamesOfSet(const std::string& headPath, int partCount, int recoveryCount) {
  SetNames names;
  names.headPart = headPath;
  for (const ContinuationPart& part : ContinuationParts(headPath, partCount)) {
    names.continuationParts.push_back(part.path);
  }
  for (int i = 1; i <= recoveryCount; ++i) {
    names.recoveryParts.push_back(MakeRecoveryPartName(headPath, i));
  }
  names.checksumFile = MakeChecksumFileName(headPath);
  return names;
}

std::vector<std::string> EarlierSetNames(const std::string& headPath, int partCount) {
  std::vector<std::string> names{MakeChecksumFileName(headPath)};
  for (int i = 1; i <= MAX_RECOVERY_NAMES; ++i) {
    names.push_back(MakeRecoveryPartName(headPath, i));
  }
  for (const ContinuationPart& part : ContinuationParts(headPath, static_cast<int>(MAX_PARTS))) {
    // Indexes count the head part as file 0, so a set of partCount files owns parts 1 to partCount
    // - 1. With partCount 3, parts 1 and 2 are skipped and 3 onwards are listed.
    if (part.index >= partCount) {
      names.push_back(part.path);
    }
  }
  return names;
}

}  // namespace kelvora
