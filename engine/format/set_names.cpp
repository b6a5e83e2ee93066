/*
 * Derives the names of a set's files from one path by string work alone, without looking at the
 * disk. Checksum and recovery names of a part set are cut from a name made by
 * MakeContinuationPartName, so they share its stem, while those of numbered pieces are appended to
 * the whole source path. NamesOfSet gathers what a set owns; EarlierSetNames gathers candidates
 * that need not exist.
 */
#include "engine/format/set_names.h"

#include <algorithm>

#include "engine/format/partset.h"
#include "engine/format/recovery_limits.h"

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
  // Walks indexes 1 to 99 and keeps those the new set does not use: with partCount 3 it owns .d01
  // and .d02, so .d03 to .d99 are listed.
  for (const ContinuationPart& part : ContinuationParts(headPath, static_cast<int>(MAX_PARTS))) {
    if (part.index >= partCount) {
      names.push_back(part.path);
    }
  }
  return names;
}

std::string MakeChecksumFileName(const std::string& setFilePath) {
  // Index 1 gives a name ending in "d01", never an empty one, so dropping three characters leaves
  // the stem with its '.'.
  std::string name = MakeContinuationPartName(setFilePath, 1);
  name.resize(name.size() - 3);
  return name + "sha256";
}

std::string MakePieceChecksumFileName(const std::string& sourcePath) {
  return sourcePath + ".sha256";
}

std::string MakePieceIncompleteMarkName(const std::string& sourcePath) {
  return sourcePath + ".incomplete";
}

std::string MakePieceRecoveryPartName(const std::string& sourcePath, int index) {
  return sourcePath + (index < 10 ? ".r0" : ".r") + std::to_string(index);
}

std::string MakeRecoveryPartName(const std::string& setFilePath, int index) {
  std::string name = MakeContinuationPartName(setFilePath, index);
  // The 'd' is found by counting back over the two counter characters, so index must be one that
  // gives a nonempty name.
  name[name.size() - 3] = 'r';
  return name;
}

int MaxRecoveryParts(int partCount) {
  // Numbered pieces beyond a part set's count widen their recovery names (.r100 ...) as their
  // own, and the wide code serves them: up to one recovery part per piece.
  if (partCount > MAX_RECOVERY_NAMES + 1) {
    // 200 pieces may have 200 recovery parts, but 40000 only 65536 - 40000 = 25536.
    return std::max(0, std::min(partCount, WIDE_CODE_MAX_SHARDS - partCount));
  }
  return std::max(0, std::min(MAX_RECOVERY_NAMES, MAX_SHARDS - partCount));
}

}  // namespace kelvora
