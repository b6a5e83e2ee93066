#include "engine/par2/scan.h"

#include <algorithm>
#include <cstring>

#include "engine/par2/field.h"

namespace kelvora::par2 {

namespace {

constexpr std::size_t CHUNK = std::size_t{1} << 20;
constexpr std::size_t FIRST_LOOK = 4096;

// The most a body of each kept type may be before it is read; 0 for types not kept.
std::uint64_t BodyLimit(const PacketType& type) {
  if (type == MAIN_TYPE) {
    return 12 + 16 * MAX_SET_FILES;
  }
  if (type == FILE_TYPE) {
    return 56 + 1024;
  }
  if (type == IFSC_TYPE) {
    return 16 + 20 * std::uint64_t{MAX_INPUT_SLICES};
  }
  if (type == CREATOR_TYPE) {
    return 65536;
  }
  return 0;
}

class Scanner {
 public:
  Scanner(InputFile& file, std::atomic<std::uint64_t>& scanned)
      : m_file(file), m_scanned(scanned), m_buffer(CHUNK) {}

  // The offset of the next magic at or after `from`, or the file's size.
  [[nodiscard]] std::uint64_t FindMagic(std::uint64_t from) {
    const std::uint64_t size = m_file.Size();
    // Packets mostly follow each other: a small read finds the next one, a larger one garbage.
    std::size_t chunk = FIRST_LOOK;
    while (from + MAGIC.size() <= size) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size - from));
      if (!Read(from, m_buffer.data(), want)) {
        return size;
      }
      const auto* begin = m_buffer.data();
      const auto* found = std::search(begin, begin + want, MAGIC.begin(), MAGIC.end());
      if (found != begin + want) {
        return from + static_cast<std::uint64_t>(found - begin);
      }
      if (want < chunk) {
        break;
      }
      from += want - (MAGIC.size() - 1);
      chunk = CHUNK;
    }
    return size;
  }

  // Reads `count` bytes at `offset` in full; false (and failed()) when it cannot.
  [[nodiscard]] bool Read(std::uint64_t offset, char* buffer, std::size_t count) {
    bool readFailed = false;
    const std::size_t got = m_file.ReadAt(offset, buffer, count, readFailed);
    m_scanned.fetch_add(got, std::memory_order_relaxed);
    if (got != count) {
      m_failed = m_failed || readFailed;
      return false;
    }
    return true;
  }

  // The MD5 of the packet at `offset` from its set id on, read in chunks; nothing when it could
  // not be read. Keeps the first `keep` bytes of the body in `body`.
  [[nodiscard]] bool HashPacket(std::uint64_t offset, const PacketHeader& header, std::size_t keep,
                                std::vector<std::uint8_t>& body, Md5Digest& digest) {
    Md5 md5;
    md5.Update(header.setId.data(), 16);
    md5.Update(header.type.data(), 16);
    std::uint64_t at = offset + HEADER_BYTES;
    const std::uint64_t end = offset + header.length;
    body.clear();
    while (at < end) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, end - at));
      if (!Read(at, m_buffer.data(), want)) {
        return false;
      }
      md5.Update(m_buffer.data(), want);
      if (body.size() < keep) {
        const std::size_t take = std::min(keep - body.size(), want);
        body.insert(body.end(), m_buffer.begin(), m_buffer.begin() + static_cast<long>(take));
      }
      at += want;
    }
    digest = md5.Finish();
    return true;
  }

  [[nodiscard]] bool Failed() const { return m_failed; }

 private:
  InputFile& m_file;
  std::atomic<std::uint64_t>& m_scanned;
  std::vector<char> m_buffer;
  bool m_failed = false;
};

}  // namespace

bool ScanShared::Keep(const Md5Digest& md5, std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_seen.insert(md5).second) {
    return false;
  }
  m_kept.fetch_add(bytes);
  return true;
}

ScanResult ScanPackets(InputFile& file, ScanShared& shared, const KeepGoing& keepGoing) {
  ScanResult result;
  Scanner scanner(file, shared.scanned);
  const std::uint64_t size = file.Size();
  // Overlapping candidates (damage, or a file built to cost time) may make packets be hashed
  // more than once; past this many bytes hashed the rest is not looked at.
  const std::uint64_t hashBudget = 2 * size + (std::uint64_t{64} << 20);
  std::uint64_t hashed = 0;
  std::uint64_t at = 0;
  while (at + HEADER_BYTES <= size) {
    if (!GoOn(keepGoing)) {
      result.outcome = ScanOutcome::Cancelled;
      return result;
    }
    const std::uint64_t magic = scanner.FindMagic(at);
    std::uint8_t head[HEADER_BYTES];
    PacketHeader header;
    if (magic + HEADER_BYTES > size ||
        !scanner.Read(magic, reinterpret_cast<char*>(head), HEADER_BYTES)) {
      break;
    }
    at = magic + MAGIC.size();
    if (!ParseHeader(head, header) || header.length > size - magic) {
      continue;
    }
    const bool recovery = header.type == RECOVERY_TYPE;
    const std::uint64_t bodyBytes = header.length - HEADER_BYTES;
    const std::uint64_t limit = BodyLimit(header.type);
    if ((!recovery && bodyBytes > limit) || (recovery && bodyBytes < 8)) {
      continue;  // a type not kept, or a body no intact packet of its type has
    }
    if (hashed + header.length > hashBudget) {
      break;
    }
    hashed += header.length;
    FoundPacket packet;
    packet.header = header;
    packet.offset = magic;
    const std::size_t keep = recovery ? 4 : static_cast<std::size_t>(bodyBytes);
    Md5Digest digest{};
    if (!scanner.HashPacket(magic, header, keep, packet.body, digest)) {
      break;
    }
    if (digest != header.md5) {
      ++result.damaged;
      continue;
    }
    at = magic + header.length;
    // What a kept packet costs: its body, the record of it and its place among those seen.
    if (!shared.Keep(digest, packet.body.size() + sizeof(FoundPacket) + 64)) {
      continue;
    }
    if (shared.KeptBytes() > MAX_KEPT_BYTES) {
      result.outcome = ScanOutcome::TooLarge;
      return result;
    }
    result.packets.push_back(std::move(packet));
  }
  if (scanner.Failed()) {
    result.outcome = ScanOutcome::ReadFailed;
  }
  return result;
}

}  // namespace kelvora::par2
