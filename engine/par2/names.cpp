/*
 * Works out what a recovery set is made of by arithmetic and string checks alone: the file names
 * it accepts, its slice size, its number of recovery slices and its volume names. The functions
 * share no state and touch no files. Slices are counted file by file, so none spans two files.
 * PlanVolumes takes its number of volumes from CriticalCopies, and IsVolumeName relies on
 * SetBaseName to take such names apart.
 */
#include "engine/par2/names.h"

#include <algorithm>
#include <cstdio>

namespace kelvora::par2 {

namespace {

// Empty text fails, so "+4" or "3+" is no volume tag.
bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The part of a volume name between "vol" and ".par2", "A+B", when it is one.
bool IsVolumeTag(const std::string& tag) {
  const std::size_t plus = tag.find('+');
  return plus != std::string::npos && AllDigits(tag.substr(0, plus)) &&
         AllDigits(tag.substr(plus + 1));
}

// Size in 4-byte units, rounded up: 5 bytes give 2.
std::uint64_t Quarters(std::uint64_t size) {
  return (size + 3) / 4;
}

}  // namespace

// The first test that matches decides: "/a" is Absolute although it also holds a separator.
NameVerdict CheckName(const std::string& name) {
  if (name.empty()) {
    return NameVerdict::Empty;
  }
  if (name.find('\0') != std::string::npos) {
    return NameVerdict::HasZero;
  }
  if (name.front() == '/') {
    return NameVerdict::Absolute;
  }
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
    return NameVerdict::HasSeparator;
  }
  if (name == "." || name == "..") {
    return NameVerdict::DotName;
  }
  return name.size() > 255 ? NameVerdict::TooLong : NameVerdict::Plain;
}

std::uint64_t ChooseSliceSize(const std::vector<std::uint64_t>& sizes, std::uint32_t targetCount) {
  std::vector<std::uint64_t> files;
  for (const std::uint64_t size : sizes) {
    if (size > 0) {
      files.push_back(size);
    }
  }
  if (files.empty() || targetCount < files.size()) {
    return 0;
  }
  // With exactly one slice for each file, the largest file sets the size, rounded up to a multiple
  // of 4.
  if (targetCount == files.size()) {
    return (*std::max_element(files.begin(), files.end()) + 3) & ~std::uint64_t{3};
  }
  std::uint64_t total = 0;
  for (const std::uint64_t size : files) {
    total += Quarters(size);
  }
  // Even the smallest slice size, 4 bytes, stays below the target.
  if (targetCount > total) {
    return 4;
  }
  // The smallest size in quarters whose count is within the target, by bisection between the
  // bounds that certainly give too many and few enough.
  const auto countAt = [&](std::uint64_t quarters) {
    std::uint64_t count = 0;
    for (const std::uint64_t size : files) {
      count += (Quarters(size) + quarters - 1) / quarters;
    }
    return count;
  };
  // Sizes of 100 and 40 bytes make 25 + 10 = 35 quarters; for a target of 5 the bounds are 7 and
  // 12. Size 9 gives 3 + 2 = 5 slices and fits, 8 gives 4 + 2 = 6 and does not, so the result is 9
  // * 4 = 36. The earlier returns keep `lower` at least 1 and the divisor of `upper` above 0.
  std::uint64_t lower = total / targetCount;
  std::uint64_t upper = (total + targetCount - files.size() - 1) / (targetCount - files.size());
  std::uint64_t size = 0;
  do {
    size = (lower + upper) / 2;
    if (countAt(size) > targetCount) {
      lower = size + 1;
      // The loop ends here without another pass, so `size` must move off the value that just
      // failed.
      if (lower >= upper) {
        size = lower;
      }
    } else {
      upper = size;
    }
  } while (lower < upper);
  return size * 4;
}

// `sliceSize` must not be 0. A partial last slice counts as a whole one.
std::uint64_t SliceCountOf(const std::vector<std::uint64_t>& sizes, std::uint64_t sliceSize) {
  std::uint64_t count = 0;
  for (const std::uint64_t size : sizes) {
    count += size / sliceSize + (size % sliceSize != 0 ? 1 : 0);
  }
  return count;
}

// Rounds half up in 64 bits: 10 slices at 5 percent give (50 + 50) / 100 = 1.
std::uint32_t RecoveryCountForPercent(std::uint32_t inputSlices, std::uint32_t percent) {
  const std::uint64_t count = (static_cast<std::uint64_t>(inputSlices) * percent + 50) / 100;
  if (count == 0) {
    return percent > 0 ? 1 : 0;
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX));
}

std::uint32_t CriticalCopies(std::uint32_t count) {
  std::uint32_t copies = 0;
  for (std::uint32_t left = count; left > 0; left >>= 1) {
    ++copies;
  }
  return copies;
}

// For 10 slices the volumes hold 1, 2, 4 and 3, starting at exponents 0, 1, 3 and 7. With 0 slices
// only the index is planned.
std::vector<VolumePlan> PlanVolumes(const std::string& base, std::uint32_t recoveryCount) {
  std::vector<VolumePlan> plan(CriticalCopies(recoveryCount));
  // The smallest volume holds the least power of two with which the doubling volumes hold all.
  std::uint64_t low = 1;
  std::uint64_t most = (std::uint64_t{1} << plan.size()) - 1;
  while (most < recoveryCount) {
    low <<= 1;
    most <<= 1;
  }
  std::uint32_t exponent = 0;
  std::uint32_t left = recoveryCount;
  for (VolumePlan& volume : plan) {
    volume.firstExponent = exponent;
    volume.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(low, left));
    exponent += volume.count;
    left -= volume.count;
    low <<= 1;
  }
  // The total, not the last first exponent, sets the zero padding: 10 slices give two digits, as
  // in vol07+3.
  std::uint32_t widestExponent = exponent;
  std::uint32_t widestCount = 0;
  for (const VolumePlan& volume : plan) {
    widestCount = std::max(widestCount, volume.count);
  }
  const int exponentDigits = static_cast<int>(std::to_string(widestExponent).size());
  const int countDigits = static_cast<int>(std::to_string(widestCount).size());
  for (VolumePlan& volume : plan) {
    char tag[64];
    std::snprintf(tag, sizeof tag, ".vol%0*u+%0*u.par2", exponentDigits, volume.firstExponent,
                  countDigits, volume.count);
    volume.name = base + tag;
  }
  plan.push_back(VolumePlan{base + ".par2", exponent, 0});
  return plan;
}

bool HasPar2Name(const std::string& name) {
  if (name.size() < 5) {
    return false;
  }
  std::string tail = name.substr(name.size() - 5);
  // Folds ASCII letters only, so the locale has no say.
  std::transform(tail.begin(), tail.end(), tail.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return tail == ".par2";
}

std::string SetBaseName(const std::string& fileName) {
  if (!HasPar2Name(fileName)) {
    return fileName;
  }
  const std::string stem = fileName.substr(0, fileName.size() - 5);
  // The last ".vol" is taken, since the base name may hold one itself.
  const std::size_t vol = stem.rfind(".vol");
  if (vol != std::string::npos && IsVolumeTag(stem.substr(vol + 4))) {
    return stem.substr(0, vol);
  }
  return stem;
}

// The size test comes first because compare throws when its start lies past the end. The final
// ".vol" test rules out the index, whose base name matches too.
bool IsVolumeName(const std::string& fileName, const std::string& base) {
  return fileName.size() > base.size() + 4 && fileName.compare(0, base.size(), base) == 0 &&
         HasPar2Name(fileName) && SetBaseName(fileName) == base &&
         fileName.compare(base.size(), 4, ".vol") == 0;
}

}  // namespace kelvora::par2
