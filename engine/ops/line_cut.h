// Pieces cut at line ends, as GNU split's -l, -C and -n l/N cut them: each piece is handed to
// WriteNumberedPieces by a source that decides where it ends.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ops/piece_split.h"

namespace kelvora {

enum class LineRule {
  Lines,      // `value` lines a piece, the last one what is left
  LineBytes,  // as many whole lines as fit in `value` bytes; a longer line is cut at `value`
  LineParts,  // `value` pieces of whole lines, each ending at the first line end from its share
};

struct LineCut {
  LineRule rule = LineRule::Lines;
  std::uint64_t value = 0;  // at least 1
  char separator = '\n';    // what ends a line ('\0' too)
};

// The bytes of `from` cut into pieces by `cut`. LineParts needs the size of `from` (a file);
// it always makes `value` pieces, empty ones where a long line took a piece's share, as GNU
// split does. Memory: one buffer, and for LineBytes up to `value` bytes more held to see where
// the piece's last line ends.
class LineCutSource final : public PieceSource {
 public:
  LineCutSource(PieceSource& from, const LineCut& cut);

  [[nodiscard]] bool AtEnd() override;
  [[nodiscard]] std::uint64_t Size() const override { return m_from.Size(); }
  // Copies the next piece whole, whatever `count` says.
  [[nodiscard]] CopyOutcome CopyInto(OutputFile& piece, std::uint64_t count, std::uint64_t& copied,
                                     const CopyProgress& progress,
                                     const KeepGoing& keepGoing) override;
  [[nodiscard]] int Error() const override { return m_error != 0 ? m_error : m_from.Error(); }
  [[nodiscard]] std::size_t ReadInto(char* buffer, std::size_t count) override;
  [[nodiscard]] bool Stopped() const override { return m_from.Stopped(); }
  [[nodiscard]] bool MorePieces() override;

 private:
  // Reads more into the buffer until it holds `want` bytes or the source ends; false when
  // reading failed or stopped.
  bool Fill(std::size_t want);
  // Writes the buffer's first `count` bytes into the piece.
  CopyOutcome Give(OutputFile& piece, std::size_t count, std::uint64_t& copied,
                   const CopyProgress& progress, const KeepGoing& keepGoing);
  // Where share `number` (from 1) of LineParts ends in the source: N - 1 shares of size / N
  // bytes, the last one the rest (N no more than the bytes there are).
  [[nodiscard]] std::uint64_t ShareEnd(std::uint64_t number) const;

  PieceSource& m_from;
  LineCut m_cut;
  std::vector<char> m_buffer;
  std::size_t m_start = 0;  // where the bytes not yet given begin in the buffer
  bool m_ended = false;
  bool m_failed = false;
  int m_error = 0;
  std::uint64_t m_given = 0;   // bytes of the source given to pieces
  std::uint64_t m_pieces = 0;  // pieces copied
};

}  // namespace kelvora
