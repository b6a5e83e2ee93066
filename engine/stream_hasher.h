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

// Hashes one stream twice over, on two threads: whole (one digest) and cut into the files of a
// set of partSize bytes each (the first one led by `header`, which may be empty), as the split
// copies its source.
class SplitHasher final : public BlockTap {
 public:
  SplitHasher(std::uint64_t partSize, const std::string& header);

  void Take(const char* data, std::size_t count) override;

  struct Digests {
    Digest whole{};
    std::vector<Digest> files;
  };
  [[nodiscard]] Digests Finish();

 private:
  std::uint64_t m_partSize;
  std::uint64_t m_inFile;  // bytes of the current file given so far
  StreamHasher m_whole;
  StreamHasher m_files;
};

}  // namespace kelvora
