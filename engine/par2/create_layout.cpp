/*
 * Assigns every packet its byte offset in each volume, before any is written. A volume without
 * recovery slices holds each critical packet once; the others mix recovery packets with repeated
 * critical ones. The creator packet closes each volume.
 */
#include "engine/par2/create_layout.h"

namespace kelvora::par2 {

std::vector<VolumeLayout> LayOutVolumes(const std::vector<VolumePlan>& plan,
                                        const std::vector<std::uint64_t>& critical,
                                        std::uint64_t creatorBytes, std::uint64_t recoveryBytes) {
  std::vector<VolumeLayout> layouts;
  for (const VolumePlan& volume : plan) {
    VolumeLayout layout;
    layout.name = volume.name;
    std::uint64_t offset = 0;
    const auto add = [&](LayoutEntry::Kind kind, std::size_t index, std::uint64_t bytes) {
      layout.entries.push_back(LayoutEntry{kind, index, offset});
      offset += bytes;
    };
    if (volume.count == 0) {
      for (std::size_t c = 0; c < critical.size(); ++c) {
        add(LayoutEntry::Kind::Critical, c, critical[c]);
      }
    } else {
      // After each recovery slice as many critical packets as keep `copies` copies of each
      // spread over the volume.
      const std::uint64_t copies = CriticalCopies(volume.count);
      std::uint64_t owed = 0;
      std::size_t next = 0;
      for (std::uint32_t e = 0; e < volume.count; ++e) {
        add(LayoutEntry::Kind::Recovery, volume.firstExponent + e, recoveryBytes);
        // With 4 recovery slices, 3 critical packets and 2 copies, owed grows by 6 a turn and each
        // packet costs 4, so 1, 2, 1 and 2 packets follow the slices: 6 in all, and owed ends at
        // 0.
        owed += copies * critical.size();
        while (!critical.empty() && owed >= volume.count) {
          add(LayoutEntry::Kind::Critical, next, critical[next]);
          next = (next + 1) % critical.size();
          owed -= volume.count;
        }
      }
    }
    add(LayoutEntry::Kind::Creator, 0, creatorBytes);
    layout.size = offset;
    layouts.push_back(std::move(layout));
  }
  return layouts;
}

}  // namespace kelvora::par2
