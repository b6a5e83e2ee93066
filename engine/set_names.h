// Every name a part set owns: its head part, its continuation parts, its recovery parts and its
// checksum file. A split writes these names, a repair rewrites some of them, and no output of a
// join may be one of the files they name.
#pragma once

#include <string>
#include <vector>

namespace kelvora {

struct SetNames {
  std::string headPart;
  std::vector<std::string> continuationParts;  // .d01 ...
  std::vector<std::string> recoveryParts;      // .r01 ...
  std::string checksumFile;

  // The head part, then the continuation parts.
  [[nodiscard]] std::vector<std::string> DataFiles() const;
  // Every name above, the head part first and the checksum file last.
  [[nodiscard]] std::vector<std::string> All() const;
};

// The names of a set of partCount files (the head part included) written from the head part at
// headPath, with recoveryCount recovery parts.
[[nodiscard]] SetNames NamesOfSet(const std::string& headPath, int partCount, int recoveryCount);

// The names an earlier set of the head part headPath may have left that a set of partCount files
// must not keep beside it: the checksum file, every recovery part, and the continuation parts
// beyond its own.
[[nodiscard]] std::vector<std::string> EarlierSetNames(const std::string& headPath, int partCount);

}  // namespace kelvora
