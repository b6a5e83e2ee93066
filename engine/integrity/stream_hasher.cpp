/*
 * Computes SHA-256 digests of a stream and of the files it is cut into while the bytes are being
 * copied. DigestPipe copies what one giving thread hands it into a ring of slots; Publish passes a
 * slot on, and each thread in Run hashes it at its own pace and counts it as finished. PieceHasher
 * decides where files end and drives the pipe, while SplitHasher hashes on the calling thread.
 * Finish comes after the last bytes, since it completes the digests.
 */
#include "engine/integrity/stream_hasher.h"

#include <algorithm>
#include <cstring>

namespace kelvora {

DigestPipe::DigestPipe(FileDigestSink onFile, Whole whole)
    : m_onFile(std::move(onFile)),
      m_slots(SLOT_COUNT),
      m_readerCount(whole == Whole::Hashed ? 2 : 1) {
  // Touched from the start, so that the memory taken is the same whatever the files' sizes.
  for (Slot& slot : m_slots) {
    slot.bytes = std::make_unique<char[]>(SLOT_SIZE);
  }
  m_threads[FILES] = std::thread([this] { Run(FILES); });
  if (m_readerCount > 1) {
    m_threads[WHOLE] = std::thread([this] { Run(WHOLE); });
  }
}

DigestPipe::~DigestPipe() {
  // Once Finish has run no thread is joinable; without it, destroying a thread that is still
  // joinable would terminate the program.
  if (m_threads[FILES].joinable()) {
    static_cast<void>(Finish());
  }
}

void DigestPipe::Take(const char* data, std::size_t count, bool fileOnly) {
  while (count > 0) {
    Slot* slot = &m_slots[m_published % SLOT_COUNT];
    // Bytes left out of the whole digest lead their slot.
    if (fileOnly && slot->count > slot->fileOnly) {
      // The whole digest skips one leading run per slot. With 10 file-only and 50 ordinary bytes
      // already held, further file-only bytes therefore have to start the next slot.
      Publish();
      slot = &m_slots[m_published % SLOT_COUNT];
    }
    const std::size_t n = std::min(count, SLOT_SIZE - slot->count);
    std::memcpy(slot->bytes.get() + slot->count, data, n);
    slot->count += n;
    if (fileOnly) {
      slot->fileOnly += n;
    }
    data += n;
    count -= n;
    if (slot->count == SLOT_SIZE) {
      Publish();
    }
  }
}

void DigestPipe::EndFile() {
  // The file's digest is taken when its slot is handed over: when the slot is full, holds its
  // most file ends, or at Finish.
  Slot& slot = m_slots[m_published % SLOT_COUNT];
  // A file that exactly filled its slot was published by Take, so its end is recorded at offset 0
  // of the next one.
  slot.ends[slot.endCount++] = slot.count;
  if (slot.endCount == SLOT_FILE_ENDS) {
    Publish();
  }
}

Digest DigestPipe::Finish() {
  {
    const Slot& slot = m_slots[m_published % SLOT_COUNT];
    if (slot.count > 0 || slot.endCount > 0) {
      Publish();
    }
    const std::lock_guard lock(m_mutex);
    m_done = true;
  }
  m_forReaders.notify_all();
  for (std::thread& thread : m_threads) {
    if (thread.joinable()) {
      thread.join();
    }
  }
  return m_whole;
}

std::uint64_t DigestPipe::Slowest() const {
  return m_readerCount > 1 ? std::min(m_read[WHOLE], m_read[FILES]) : m_read[FILES];
}

void DigestPipe::Publish() {
  std::unique_lock lock(m_mutex);
  ++m_published;
  if (m_readersWaiting > 0) {
    m_forReaders.notify_all();
  }
  // With 8 slots published and unfinished, the next slot is the very one the slowest reader has
  // still to finish. It may be cleared and refilled only after the wait, when 4 or fewer remain.
  if (m_published - Slowest() == SLOT_COUNT) {
    // Full: woken once half the ring is free, so that the readers hash on undisturbed.
    m_giverWaiting = true;
    m_forGiver.wait(lock, [this] { return m_published - Slowest() <= SLOT_COUNT / 2; });
    m_giverWaiting = false;
  }
  Slot& next = m_slots[m_published % SLOT_COUNT];
  next.count = 0;
  next.fileOnly = 0;
  next.endCount = 0;
}

void DigestPipe::Run(Reader reader) {
  Sha256 hash;
  std::uint64_t files = 0;
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (m_read[reader] == m_published) {
      // Looked at only once this reader has caught up, so that every slot published before Finish
      // is hashed.
      if (m_done) {
        break;
      }
      ++m_readersWaiting;
      m_forReaders.wait(lock, [&] { return m_read[reader] < m_published || m_done; });
      --m_readersWaiting;
      continue;
    }
    const std::uint64_t available = m_published;
    lock.unlock();
    // The slots up to `available` are the giver's no more until this reader is done with them.
    for (std::uint64_t at = m_read[reader]; at < available; ++at) {
      const Slot& slot = m_slots[at % SLOT_COUNT];
      if (reader == WHOLE) {
        hash.Update(slot.bytes.get() + slot.fileOnly, slot.count - slot.fileOnly);
      } else {
        std::size_t from = 0;
        // With ends at 100 and 300 in a slot of 350 bytes, two digests are finished here and the
        // last 50 bytes open a file that goes on in the next slot.
        for (std::size_t k = 0; k < slot.endCount; ++k) {
          hash.Update(slot.bytes.get() + from, slot.ends[k] - from);
          from = slot.ends[k];
          const Digest digest = hash.Finish();
          if (m_onFile) {
            m_onFile(files, digest);
          }
          ++files;
        }
        hash.Update(slot.bytes.get() + from, slot.count - from);
      }
      const std::lock_guard done(m_mutex);
      ++m_read[reader];
      if (m_giverWaiting && m_published - Slowest() <= SLOT_COUNT / 2) {
        m_forGiver.notify_one();
      }
    }
    lock.lock();
  }
  if (reader == WHOLE) {
    m_whole = hash.Finish();
  }
}

BlockTap& SplitHasher::PartTap(int /*index*/) {
  // One tap serves the parts in turn, so the previous part's digest is closed before the tap is
  // handed out again.
  EndFile();
  m_inFile = true;
  return m_file;
}

void SplitHasher::EndFile() {
  if (m_inFile) {
    const Digest digest = m_file.hash.Finish();
    if (m_onFile) {
      m_onFile(m_files, digest);
    }
    ++m_files;
    m_inFile = false;
  }
}

Digest SplitHasher::Finish() {
  EndFile();
  return m_source.hash.Finish();
}

void PieceHasher::Take(const char* data, std::size_t count) {
  if (m_pieceSize == 0) {
    m_pipe.Take(data, count);
    m_inFile += count;
    return;
  }
  while (count > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_pieceSize - m_inFile));
    m_pipe.Take(data, n);
    data += n;
    count -= n;
    m_inFile += n;
    if (m_inFile == m_pieceSize) {
      m_pipe.EndFile();
      m_anyFile = true;
      m_inFile = 0;
    }
  }
}

void PieceHasher::EndPiece() {
  if (m_pieceSize == 0) {
    m_pipe.EndFile();
    m_anyFile = true;
    m_inFile = 0;
  }
}

Digest PieceHasher::Finish() {
  // With pieces of 100 bytes, a 250-byte stream leaves 50 to be ended here. A 200-byte stream
  // leaves none, and m_anyFile keeps it from gaining an empty third file.
  if (m_inFile > 0 || !m_anyFile) {
    m_pipe.EndFile();
  }
  return m_pipe.Finish();
}

}  // namespace kelvora
