// Where each packet goes in the files of a new set, as par2cmdline lays them out: the index
// holds every critical packet once; a volume holds its recovery slices with copies of the
// critical packets spread among them; each file ends with the creator packet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/par2/names.h"

namespace kelvora::par2 {

struct LayoutEntry {
  enum class Kind { Critical, Recovery, Creator } kind = Kind::Critical;
  std::size_t index = 0;  // of the critical packet, or of the recovery slice (its exponent)
  std::uint64_t offset = 0;
};

struct VolumeLayout {
  std::string name;
  std::vector<LayoutEntry> entries;
  std::uint64_t size = 0;
};

[[nodiscard]] std::vector<VolumeLayout> LayOutVolumes(const std::vector<VolumePlan>& plan,
                                                      const std::vector<std::uint64_t>& critical,
                                                      std::uint64_t creatorBytes,
                                                      std::uint64_t recoveryBytes);

}  // namespace kelvora::par2
