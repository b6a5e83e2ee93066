// Hashing on a second thread, beside a copy: the copying thread hands over its blocks through a
// small bounded queue and goes on; the hashing thread digests them in order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/block_tap.h"
#include "engine/checksum.h"

namespace kelvora {

// Digests a stream of bytes cut into files: EndFile closes the digest of the bytes given since
// the previous one. Memory stays at SLOT_COUNT slots of SLOT_SIZE bytes whatever is hashed; the
// copying thread waits only when every slot is still waiting to be hashed.
class StreamHasher final : public BlockTap {
 public:
  static constexpr std::size_t SLOT_SIZE = 256 * 1024;
  static constexpr std::size_t SLOT_COUNT = 4;

  StreamHasher();
  ~StreamHasher() override;
  StreamHasher(const StreamHasher&) = delete;
  StreamHasher& operator=(const StreamHasher&) = delete;

  void Take(const char* data, std::size_t count) override;
  void EndFile();

  // Waits for the hashing thread to finish; the digests of the files ended by EndFile, in
  // order. Nothing may be given afterwards.
  [[nodiscard]] std::vector<Digest> Finish();

 private:
  struct Slot {
    std::unique_ptr<char[]> bytes;
    std::size_t count = 0;
    bool endsFile = false;
  };

  void Publish(bool endsFile);
  void Run();

  std::vector<Slot> m_slots;
  std::size_t m_filling = 0;  // the slot the copying thread fills (owned by it while not queued)
  std::size_t m_next = 0;     // the next slot the hashing thread takes
  std::size_t m_queued = 0;
  bool m_done = false;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Digest> m_digests;
  std::thread m_thread;
};

// Hashes a split on two threads: the source whole (one digest) and each file of the set as it
// is written, the head part's header included.
class SplitHasher final : public SplitTaps {
 public:
  BlockTap& SourceTap() override { return m_whole; }
  BlockTap& PartTap(int index) override;

  struct Digests {
    Digest whole{};
    std::vector<Digest> files;
  };
  [[nodiscard]] Digests Finish();

 private:
  bool m_inFile = false;  // a file of the set has been given and not yet ended
  StreamHasher m_whole;
  StreamHasher m_files;
};

// Hashes one stream on two threads: whole (one digest) and cut into files of pieceSize bytes
// each, as a split into numbered pieces reads its source.
class PieceHasher final : public BlockTap {
 public:
  explicit PieceHasher(std::uint64_t pieceSize) : m_pieceSize(pieceSize) {}

  void Take(const char* data, std::size_t count) override;
  [[nodiscard]] SplitHasher::Digests Finish();

 private:
  std::uint64_t m_pieceSize;
  std::uint64_t m_inFile = 0;  // bytes of the current piece given so far
  StreamHasher m_whole;
  StreamHasher m_files;
};

}  // namespace kelvora
