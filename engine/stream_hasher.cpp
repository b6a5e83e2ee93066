/*
 * Digests a copied stream on worker threads fed through a ring of slots. Take fills a slot without
 * locking, Publish queues it and waits for a free one, and Run hashes queued slots in order.
 * SplitHasher feeds the same bytes to two such hashers, one for the whole stream and one cut at
 * part boundaries.
 */
#include "engine/stream_hasher.h"

#include <algorithm>
#include <cstring>

namespace kelvora {

StreamHasher::StreamHasher() : m_slots(SLOT_COUNT) {
  for (Slot& slot : m_slots) {
    slot.bytes = std::make_unique_for_overwrite<char[]>(SLOT_SIZE);
  }
  m_thread = std::thread([this] { Run(); });
}

StreamHasher::~StreamHasher() {
  // Destroying a thread that is still joinable ends the program, so one that Finish has not joined
  // is joined here.
  if (m_thread.joinable()) {
    static_cast<void>(Finish());
  }
}

void StreamHasher::Take(const char* data, std::size_t count) {
  while (count > 0) {
    Slot& slot = m_slots[m_filling];
    const std::size_t n = std::min(count, SLOT_SIZE - slot.count);
    std::memcpy(slot.bytes.get() + slot.count, data, n);
    slot.count += n;
    data += n;
    count -= n;
    if (slot.count == SLOT_SIZE) {
      Publish(false);
    }
  }
}

void StreamHasher::EndFile() {
  // Published even when the slot is empty: a file of exactly SLOT_SIZE bytes was already queued by
  // Take, and this empty slot carries its end mark.
  Publish(true);
}

std::vector<Digest> StreamHasher::Finish() {
  {
    const std::lock_guard lock(m_mutex);
    m_done = true;
  }
  m_changed.notify_all();
  m_thread.join();
  return std::move(m_digests);
}

void StreamHasher::Publish(bool endsFile) {
  std::unique_lock lock(m_mutex);
  m_slots[m_filling].endsFile = endsFile;
  ++m_queued;
  m_changed.notify_all();
  // The queued slots are the ones before m_filling in ring order: the next one is free once
  // fewer than all are queued.
  m_changed.wait(lock, [this] { return m_queued < SLOT_COUNT; });
  m_filling = (m_filling + 1) % SLOT_COUNT;
  m_slots[m_filling].count = 0;
}

void StreamHasher::Run() {
  Sha256 hash;
  for (;;) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queued > 0 || m_done; });
    // m_done alone does not stop the loop; slots still queued are hashed first.
    if (m_queued == 0) {
      return;
    }
    Slot& slot = m_slots[m_next];
    // Hashing runs unlocked so the copy can go on. The slot stays counted in m_queued until
    // afterwards, which keeps Publish from reusing it.
    lock.unlock();
    hash.Update(slot.bytes.get(), slot.count);
    if (slot.endsFile) {
      m_digests.push_back(hash.Finish());
    }
    lock.lock();
    m_next = (m_next + 1) % SLOT_COUNT;
    --m_queued;
    m_changed.notify_all();
  }
}

SplitHasher::SplitHasher(std::uint64_t partSize, const std::string& header)
    : m_partSize(partSize), m_inFile(header.size()) {
  m_files.Take(header.data(), header.size());
}

void SplitHasher::Take(const char* data, std::size_t count) {
  m_whole.Take(data, count);
  while (count > 0) {
    // With partSize 1000 and a 9-byte header, the first file closes after 991 source bytes.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_partSize - m_inFile));
    m_files.Take(data, n);
    data += n;
    count -= n;
    m_inFile += n;
    if (m_inFile == m_partSize) {
      m_files.EndFile();
      m_inFile = 0;
    }
  }
}

SplitHasher::Digests SplitHasher::Finish() {
  // A stream that ended exactly on a boundary had its last file closed in Take; closing again
  // would add a digest of nothing.
  if (m_inFile > 0) {
    m_files.EndFile();
  }
  m_whole.EndFile();
  Digests digests;
  const std::vector<Digest> whole = m_whole.Finish();
  digests.whole = whole.front();
  digests.files = m_files.Finish();
  return digests;
}

}  // namespace kelvora
