// Numbered pieces handed to a command instead of written: each piece to its own `sh -c COMMAND`
// with FILE set to the name the piece would have, as GNU split's --filter does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/fs/filter_process.h"
#include "engine/ops/piece_split.h"

namespace kelvora {

struct FilteredPieces {
  PieceSplitResult pieces;     // `path`: the piece's name (FILE) a failure concerns
  CommandEnd command;          // how the last command run ended
  bool commandFailed = false;  // it did not exit 0 (or was not started): the split stopped there
};

// Cuts what `source` gives as WriteNumberedPieces does (pieces of `pieceSize` bytes, or as the
// source cuts them) and writes each piece to a command of its own, one at a time, each byte also
// to `tap`; `pieceEnded` is told once a piece's command has ended well. Stops at the first
// command that fails, or at a write it refuses (a command that closed its input early: EPIPE).
[[nodiscard]] FilteredPieces WriteFilteredPieces(PieceSource& source, const std::string& name,
                                                 std::uint64_t pieceSize,
                                                 const std::string& command, BlockTap* tap,
                                                 const std::function<void()>& pieceEnded,
                                                 ProgressSink& progress,
                                                 const KeepGoing& keepGoing);

}  // namespace kelvora
