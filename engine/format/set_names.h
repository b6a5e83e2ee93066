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

// The checksum file of the set that the file at setFilePath belongs to: its name cut where the
// set's part names are cut, then "sha256" (report.dlv, report.d01 -> report.sha256).
[[nodiscard]] std::string MakeChecksumFileName(const std::string& setFilePath);

// The checksum file of the numbered pieces written from the file at sourcePath: NAME.EXT.sha256.
[[nodiscard]] std::string MakePieceChecksumFileName(const std::string& sourcePath);

// The mark beside numbered pieces of a stream whose split failed or was stopped:
// NAME.EXT.incomplete. The pieces hold what the stream gave (cat rebuilds that much); while the
// mark is there, a join refuses them as incomplete.
[[nodiscard]] std::string MakePieceIncompleteMarkName(const std::string& sourcePath);

// Recovery part `index` (from 1) of those pieces: NAME.EXT.r01 ...
[[nodiscard]] std::string MakePieceRecoveryPartName(const std::string& sourcePath, int index);

// The most recovery parts a set's two-digit names can count.
inline constexpr int MAX_RECOVERY_NAMES = 99;

// Recovery part `index` (from 1) of that set: report.r01 ...
[[nodiscard]] std::string MakeRecoveryPartName(const std::string& setFilePath, int index);

// The most recovery parts a set of partCount files can carry: two-digit names for up to 100
// files (no more than 255 shards in all, as sets written before the wide code had), one per
// file beyond.
[[nodiscard]] int MaxRecoveryParts(int partCount);

}  // namespace kelvora
