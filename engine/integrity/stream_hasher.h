// The digests of a split or a join as its copy hands the bytes over: in place, on whichever thread
// of a copy on two threads holds the bytes, or, for a split into pieces, on hashing threads of
// their own fed through a bounded ring.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/fs/block_tap.h"
#include "engine/integrity/checksum.h"
#include "engine/integrity/digest.h"

namespace kelvora {

// Hashes the bytes it is given, from whatever thread, one call at a time.
class HashingTap final : public BlockTap {
 public:
  void Take(const char* data, std::size_t count) override { hash.Update(data, count); }
  Sha256 hash;
};

// Told the digest of each file of a stream as it completes, in order: `index` counts the files
// from 0. Called on the thread that hashed the file's last bytes.
using FileDigestSink = std::function<void(std::uint64_t index, const Digest& digest)>;

// Digests of one stream on hashing threads of their own, each block copied once into a ring that
// they all read: one digest of every file the stream is cut into (told to a FileDigestSink) and,
// on a second thread when asked for, one of the stream whole, less the bytes marked as belonging
// to a file only. Memory stays at SLOT_COUNT slots of SLOT_SIZE bytes whatever is hashed. The
// giving thread waits only when the ring is full, and is woken once half of it is free again, so
// that the hashing threads keep the cores busy and nobody is woken for every block.
class DigestPipe {
 public:
  static constexpr std::size_t SLOT_SIZE = 256 * 1024;
  static constexpr std::size_t SLOT_COUNT = 8;
  // Ends of files one slot may hold: files much shorter than a slot share slots, so that a stream
  // of many small files is handed over in as few slots (and wake-ups) as one of large files.
  static constexpr std::size_t SLOT_FILE_ENDS = 64;

  enum class Whole { Hashed, NotHashed };
  explicit DigestPipe(FileDigestSink onFile, Whole whole = Whole::Hashed);
  ~DigestPipe();
  DigestPipe(const DigestPipe&) = delete;
  DigestPipe& operator=(const DigestPipe&) = delete;

  // Bytes of the current file; with fileOnly, bytes the whole digest leaves out.
  void Take(const char* data, std::size_t count, bool fileOnly = false);
  // Ends the current file (which may be empty).
  void EndFile();
  // Waits for the hashing threads; the digest of the whole stream (zeros when it was not hashed).
  // Nothing may be given afterwards.
  [[nodiscard]] Digest Finish();

 private:
  struct Slot {
    std::unique_ptr<char[]> bytes;
    std::size_t count = 0;
    std::size_t fileOnly = 0;                        // leading bytes the whole digest leaves out
    std::array<std::size_t, SLOT_FILE_ENDS> ends{};  // where files end in the slot, in order
    std::size_t endCount = 0;
  };
  enum Reader { FILES = 0, WHOLE = 1 };

  void Publish();
  void Run(Reader reader);
  [[nodiscard]] std::uint64_t Slowest() const;

  FileDigestSink m_onFile;
  std::vector<Slot> m_slots;
  Digest m_whole{};
  std::uint64_t m_published = 0;  // slots handed to the readers
  int m_readerCount;
  std::uint64_t m_read[2] = {0, 0};  // slots each reader has finished with
  int m_readersWaiting = 0;
  bool m_giverWaiting = false;
  bool m_done = false;
  std::mutex m_mutex;
  std::condition_variable m_forReaders;
  std::condition_variable m_forGiver;
  std::thread m_threads[2];
};

// Hashes a split as its copy hands the bytes over: each file of the set as it is written, the
// head part's header included, and the source whole. The copy may call it from either of its
// threads, one call at a time; each file's digest is told to the sink once the next file's tap is
// asked for, or at Finish.
class SplitHasher final : public SplitTaps {
 public:
  explicit SplitHasher(FileDigestSink onFile) : m_onFile(std::move(onFile)) {}

  BlockTap& SourceTap() override { return m_source; }
  BlockTap& PartTap(int index) override;
  // The source's digest, once every file's digest has been told.
  [[nodiscard]] Digest Finish();

 private:
  void EndFile();

  FileDigestSink m_onFile;
  std::uint64_t m_files = 0;  // files ended so far
  bool m_inFile = false;      // a file of the set has been given and not yet ended
  HashingTap m_source;
  HashingTap m_file;
};

// Hashes one stream on two threads: whole (one digest) and cut into files of pieceSize bytes
// each, as a split into numbered pieces writes it, or with a pieceSize of 0 into files that end
// where EndPiece is called (pieces cut by lines). An empty stream is one empty file.
class PieceHasher final : public BlockTap {
 public:
  PieceHasher(std::uint64_t pieceSize, FileDigestSink onFile)
      : m_pieceSize(pieceSize), m_pipe(std::move(onFile)) {}

  void Take(const char* data, std::size_t count) override;
  // Ends the current piece, which may be empty; only with a pieceSize of 0.
  void EndPiece();
  // The stream's digest, once every file's digest has been told.
  [[nodiscard]] Digest Finish();

 private:
  std::uint64_t m_pieceSize;
  std::uint64_t m_inFile = 0;  // bytes of the current piece given so far
  bool m_anyFile = false;      // a piece has been ended
  DigestPipe m_pipe;
};

}  // namespace kelvora
