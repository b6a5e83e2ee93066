// The choices a set is made with, as par2cmdline 0.8.1 makes them: the slice size for a slice
// count, the recovery slices for a percentage, and the volumes' names and contents; and the
// file names a set may use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvora::par2 {

// Why a name taken from a packet may not be used as a file name in the set's folder.
enum class NameVerdict {
  Plain,  // a file name in the folder
  Empty,
  Absolute,      // starts with '/'
  HasSeparator,  // holds '/' or '\'
  DotName,       // "." or ".."
  HasZero,       // holds a zero byte
  TooLong,       // more than 255 bytes
};
[[nodiscard]] NameVerdict CheckName(const std::string& name);

inline constexpr std::uint32_t DEFAULT_SLICE_COUNT = 2000;
inline constexpr std::uint32_t DEFAULT_REDUNDANCY_PERCENT = 5;

// The slice size (a multiple of 4) giving at most about `targetCount` slices over files of
// `sizes`, found as par2cmdline finds it; 0 files of size 0 count for nothing. 0 when no file
// has a byte or the target is below the count of such files.
[[nodiscard]] std::uint64_t ChooseSliceSize(const std::vector<std::uint64_t>& sizes,
                                            std::uint32_t targetCount);

// The slices files of `sizes` take at `sliceSize`.
[[nodiscard]] std::uint64_t SliceCountOf(const std::vector<std::uint64_t>& sizes,
                                         std::uint64_t sliceSize);

// The recovery slices for `percent` of `inputSlices`, rounded, at least 1 when percent > 0.
[[nodiscard]] std::uint32_t RecoveryCountForPercent(std::uint32_t inputSlices,
                                                    std::uint32_t percent);

// One file of a set: its name, its first exponent and how many recovery slices it holds.
struct VolumePlan {
  std::string name;
  std::uint32_t firstExponent = 0;
  std::uint32_t count = 0;
};

// The files written for `recoveryCount` slices under `base`: base.volA+B.par2 with 1, 2, 4 …
// slices (the last holding what is left), then the index base.par2 with none.
[[nodiscard]] std::vector<VolumePlan> PlanVolumes(const std::string& base,
                                                  std::uint32_t recoveryCount);

// How many copies of each critical packet a volume of `count` recovery slices carries (one for
// the index): one more than the highest bit of the count.
[[nodiscard]] std::uint32_t CriticalCopies(std::uint32_t count);

// True when `fileName` ends in ".par2", in any case.
[[nodiscard]] bool HasPar2Name(const std::string& fileName);

// NAME for NAME.par2 and NAME.volA+B.par2 (any case of ".par2"); the name itself otherwise.
[[nodiscard]] std::string SetBaseName(const std::string& fileName);

// Whether `fileName` is a volume of the set `base` by its name: base.volA+B.par2.
[[nodiscard]] bool IsVolumeName(const std::string& fileName, const std::string& base);

}  // namespace kelvora::par2
