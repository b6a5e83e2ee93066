// Writing a file or a stream as numbered pieces NAME.001, NAME.002, ... (NAME.1000 after
// NAME.999): nothing but data, so `cat NAME.0* > NAME`, 7-Zip and the piece join rebuild it.
// Any size and any count of pieces; memory does not grow with either.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/copy/copy.h"
#include "engine/copy/progress.h"
#include "engine/format/partset.h"
#include "engine/fs/file_io.h"

namespace kelvora {

// Where the bytes to cut come from.
class PieceSource {
 public:
  virtual ~PieceSource() = default;
  // True once the source has nothing more to give (a stream may read ahead to tell).
  [[nodiscard]] virtual bool AtEnd() = 0;
  // The bytes it gives in all, 0 when that cannot be known before its end.
  [[nodiscard]] virtual std::uint64_t Size() const = 0;
  // Copies up to `count` bytes into `piece`, fewer only where the source ends, reporting and
  // asking as CopyBlocks does after each block written; CopyBlocks' outcomes, and in `copied`
  // the bytes that are in the piece.
  [[nodiscard]] virtual CopyOutcome CopyInto(OutputFile& piece, std::uint64_t count,
                                             std::uint64_t& copied, const CopyProgress& progress,
                                             const KeepGoing& keepGoing) = 0;
  // The system's error number of the last failure to read, 0 when it gave none.
  [[nodiscard]] virtual int Error() const = 0;
  // Reads up to `count` bytes into `buffer`, fewer only where the source ends or fails: the
  // bytes read, 0 at its end (Error and Stopped tell a failure from the end).
  [[nodiscard]] virtual std::size_t ReadInto(char* buffer, std::size_t count) = 0;
  // True once a stop was seen while the source waited for bytes: it gives nothing more.
  [[nodiscard]] virtual bool Stopped() const { return false; }
  // True while another piece is to be written: by default while the source has bytes left.
  [[nodiscard]] virtual bool MorePieces() { return !AtEnd(); }
};

// A regular file opened for reading, copied inside the kernel where it can be and with its
// holes left as holes.
class FilePieceSource : public PieceSource {
 public:
  explicit FilePieceSource(InputFile& file) : m_file(file) {}
  [[nodiscard]] bool AtEnd() override { return m_done >= m_file.Size(); }
  [[nodiscard]] std::uint64_t Size() const override { return m_file.Size(); }
  [[nodiscard]] CopyOutcome CopyInto(OutputFile& piece, std::uint64_t count, std::uint64_t& copied,
                                     const CopyProgress& progress,
                                     const KeepGoing& keepGoing) override;
  [[nodiscard]] int Error() const override { return m_file.Error(); }
  [[nodiscard]] std::size_t ReadInto(char* buffer, std::size_t count) override;

 private:
  InputFile& m_file;
  std::uint64_t m_done = 0;
};

// An open descriptor read to its end: a pipe, a terminal, standard input. Not closed here; a
// pipe's buffer is enlarged (F_SETPIPE_SZ, where allowed) so that each read or move takes more.
// Into a piece with no tap the bytes of a pipe are moved inside the kernel (splice), else read
// into a buffer of STREAM_BUFFER_SIZE bytes and written. With a stop notice (`stopFd`, a
// StopNotice's read end) every wait for the stream also waits for the stop, which ends the copy
// at once (Cancelled) however long the stream stays silent.
class StreamPieceSource : public PieceSource {
 public:
  explicit StreamPieceSource(int fd, int stopFd = -1);
  [[nodiscard]] bool AtEnd() override;
  [[nodiscard]] std::uint64_t Size() const override { return 0; }
  [[nodiscard]] CopyOutcome CopyInto(OutputFile& piece, std::uint64_t count, std::uint64_t& copied,
                                     const CopyProgress& progress,
                                     const KeepGoing& keepGoing) override;
  [[nodiscard]] int Error() const override { return m_error; }
  [[nodiscard]] std::size_t ReadInto(char* buffer, std::size_t count) override;
  [[nodiscard]] bool Stopped() const override { return m_stopped; }
  [[nodiscard]] bool MorePieces() override { return !AtEnd() && !m_stopped; }

 private:
  // Reads into the buffer when it is empty; false when reading failed or a stop came first.
  bool Fill();
  // Waits for the stream or the stop; false when the stop came first.
  bool Wait();

  int m_fd;
  int m_stopFd;
  int m_error = 0;
  bool m_ended = false;
  bool m_stopped = false;
  bool m_move = true;  // false once a move from the descriptor proved unavailable
  std::unique_ptr<char[]> m_buffer;
  std::size_t m_start = 0;  // where the bytes not yet written begin in the buffer
  std::size_t m_held = 0;   // bytes read into the buffer and not yet written
};

// The stream's buffer: sixteen blocks, read in one call where the pipe holds that much. Bytes are
// written (or moved from a pipe) a block at most at a time, each reported as written, so that a
// stop leaves exactly the bytes reported, as a file's split does.
inline constexpr std::size_t STREAM_BUFFER_SIZE = 16 * COPY_BLOCK_SIZE;

enum class PieceSplitOutcome {
  Written,
  PieceExists,      // a piece's name is taken and replacing was not allowed; nothing written
  PieceNotCreated,  // a piece could not be created (or is the source: `error` 0 then)
  ReadFailed,       // the source could not be read to its end
  WriteFailed,      // a piece could not be written in full (disk full)
  Cancelled,        // keepGoing asked to stop
};

struct PieceSplitResult {
  PieceSplitOutcome outcome = PieceSplitOutcome::Written;
  std::string path;                  // the piece a failure concerns
  int error = 0;                     // the system's error number for it, 0 when it gave none
  std::uint64_t pieceCount = 0;      // pieces created, the last one possibly short of a failure
  std::uint64_t wholePieces = 0;     // pieces written in full and closed
  std::uint64_t bytesWritten = 0;    // bytes of the source in the pieces: where it stopped
  std::vector<std::string> removed;  // with removeOnFailure: the pieces written, now gone
};

// Cuts everything `source` gives into pieces of `pieceSize` bytes (the last one shorter, or
// the only one empty for an empty source), named after `name` (a path) by the numbered rule.
// Without `replace` every piece is created new (nothing there, not even a dangling link), so
// nothing is written when the first piece's name is taken and a later piece's name that is
// taken stops the split there; with it a file there is emptied, but never through a symbolic
// link and never when it is one of `keep` (the source). Every byte written is handed to `tap`.
// Reports to `progress` after every block (the source's Size as the whole, the piece being
// written as the file) and asks keepGoing then.
// Pieces written are kept when it stops, so nothing a stream gave is lost: the result says how
// many are whole and how far it got.
// How WriteNumberedPieces writes: the arguments of its short form, and what the split of a file
// and the cut by lines add to them.
struct PieceWriting {
  bool replace = false;
  BlockTap* tap = nullptr;
  std::vector<FileIdentity> keep;
  // A failure or a stop leaves nothing that joins: the first piece is never named and the
  // pieces written after it are removed (result.removed names them all).
  bool removeOnFailure = false;
  // Told each time a piece is complete (closed), before the next one is opened.
  std::function<void()> pieceEnded;
};

[[nodiscard]] PieceSplitResult WriteNumberedPieces(PieceSource& source, const std::string& name,
                                                   std::uint64_t pieceSize,
                                                   const PieceWriting& writing,
                                                   ProgressSink& progress,
                                                   const KeepGoing& keepGoing);

[[nodiscard]] PieceSplitResult WriteNumberedPieces(PieceSource& source, const std::string& name,
                                                   std::uint64_t pieceSize, bool replace,
                                                   ProgressSink& progress,
                                                   const KeepGoing& keepGoing,
                                                   BlockTap* tap = nullptr,
                                                   const std::vector<FileIdentity>& keep = {});

}  // namespace kelvora
