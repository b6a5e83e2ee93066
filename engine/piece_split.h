// Writing a file or a stream as numbered pieces NAME.001, NAME.002, ... (NAME.1000 after
// NAME.999): nothing but data, so `cat NAME.0* > NAME`, 7-Zip and the piece join rebuild it.
// Any size and any count of pieces; memory does not grow with either.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/file_io.h"
#include "engine/keep_going.h"

namespace kelvora {

// Where the bytes to cut come from.
class PieceSource {
 public:
  virtual ~PieceSource() = default;
  // Reads until `count` bytes are in `buffer` or the source ends; returns the count read and
  // sets `failed` when reading failed.
  [[nodiscard]] virtual std::size_t Read(char* buffer, std::size_t count, bool& failed) = 0;
  // The system's error number of the last failure, 0 when it gave none.
  [[nodiscard]] virtual int Error() const = 0;
};

// A regular file opened for reading.
class FilePieceSource : public PieceSource {
 public:
  explicit FilePieceSource(InputFile& file) : m_file(file) {}
  [[nodiscard]] std::size_t Read(char* buffer, std::size_t count, bool& failed) override;
  [[nodiscard]] int Error() const override { return m_file.Error(); }

 private:
  InputFile& m_file;
};

// An open descriptor read to its end: a pipe, a terminal, standard input. Not closed here.
class StreamPieceSource : public PieceSource {
 public:
  explicit StreamPieceSource(int fd) : m_fd(fd) {}
  [[nodiscard]] std::size_t Read(char* buffer, std::size_t count, bool& failed) override;
  [[nodiscard]] int Error() const override { return m_error; }

 private:
  int m_fd;
  int m_error = 0;
};

enum class PieceSplitOutcome {
  Written,
  PieceExists,      // a piece's name is taken and replacing was not allowed; nothing written
  PieceNotCreated,  // a piece could not be created
  ReadFailed,       // the source could not be read to its end
  WriteFailed,      // a piece could not be written in full (disk full)
  Cancelled,        // keepGoing asked to stop
};

struct PieceSplitResult {
  PieceSplitOutcome outcome = PieceSplitOutcome::Written;
  std::string path;                // the piece a failure concerns
  int error = 0;                   // the system's error number for it, 0 when it gave none
  std::uint64_t pieceCount = 0;    // pieces created, the last one possibly short of a failure
  std::uint64_t wholePieces = 0;   // pieces written in full and closed
  std::uint64_t bytesWritten = 0;  // bytes of the source in the pieces: where it stopped
};

// Progress: the bytes written so far and the piece being written.
using PieceSplitProgress = std::function<void(std::uint64_t done, const std::string& piece)>;

// Cuts everything `source` gives into pieces of `pieceSize` bytes (the last one shorter, or
// the only one empty for an empty source), named after `name` (a path) by the numbered rule.
// Without `replace` nothing is written when the first piece's name is taken; a later piece's
// name that is taken stops the split there. Pieces written are kept when it stops, so nothing
// a stream gave is lost: the result says how many are whole and how far it got.
[[nodiscard]] PieceSplitResult WriteNumberedPieces(PieceSource& source, const std::string& name,
                                                   std::uint64_t pieceSize, bool replace,
                                                   const PieceSplitProgress& progress,
                                                   const KeepGoing& keepGoing);

}  // namespace kelvora
