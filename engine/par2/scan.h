// Finding the intact packets of a file that may hold anything: packets are found by their
// magic wherever they are, and only those whose MD5 checks are kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "engine/copy/keep_going.h"
#include "engine/fs/file_io.h"
#include "engine/par2/packet.h"

namespace kelvora::par2 {

// The most files a set may describe.
inline constexpr std::uint64_t MAX_SET_FILES = 100000;
// The most bytes of packet bodies one load keeps, all files together.
inline constexpr std::uint64_t MAX_KEPT_BYTES = std::uint64_t{64} << 20;

struct FoundPacket {
  PacketHeader header;
  std::uint64_t offset = 0;
  // The body; for a recovery slice packet only its exponent (the data stays in the file).
  std::vector<std::uint8_t> body;
};

enum class ScanOutcome { Scanned, ReadFailed, Cancelled, TooLarge };

struct ScanResult {
  ScanOutcome outcome = ScanOutcome::Scanned;
  std::vector<FoundPacket> packets;
  std::size_t damaged = 0;  // packets of a known type whose MD5 did not check
};

// What the scans of one load share, on any thread: the packets kept so far (a copy of one is
// not kept again), the bytes they hold and the bytes read.
class ScanShared {
 public:
  // False when a packet with this MD5 was kept before; else counts `bytes` as kept.
  [[nodiscard]] bool Keep(const Md5Digest& md5, std::uint64_t bytes);
  [[nodiscard]] std::uint64_t KeptBytes() const { return m_kept.load(); }
  std::atomic<std::uint64_t> scanned{0};

 private:
  std::mutex m_mutex;
  std::set<Md5Digest> m_seen;
  std::atomic<std::uint64_t> m_kept{0};
};

// Scans the whole of `file`. Once the packets kept by the load hold more than MAX_KEPT_BYTES
// the scan stops with TooLarge.
[[nodiscard]] ScanResult ScanPackets(InputFile& file, ScanShared& shared,
                                     const KeepGoing& keepGoing);

}  // namespace kelvora::par2
