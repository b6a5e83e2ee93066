/*
 * Feeds each piece of a source to a command run of its own, one after another. Each turn of the
 * loop names the piece, starts the command, copies into it, closes its input and waits for it to
 * end before the next begins. The first failure ends the loop, with the counts reached so far in
 * the result.
 */
#include "engine/ops/piece_filter.h"

#include "engine/format/path_names.h"
#include "engine/sets/foreign_set.h"

namespace kelvora {

FilteredPieces WriteFilteredPieces(PieceSource& source, const std::string& name,
                                   std::uint64_t pieceSize, const std::string& command,
                                   BlockTap* tap, const std::function<void()>& pieceEnded,
                                   ProgressSink& progress, const KeepGoing& keepGoing) {
  const std::string folder = FolderOf(name);
  const PieceNaming naming = NumberedPieceNaming(FileNameOf(name));
  FilteredPieces result;
  PieceSplitResult& pieces = result.pieces;
  const auto stop = [&](PieceSplitOutcome outcome, int error) {
    pieces.outcome = outcome;
    pieces.error = error;
    return result;
  };
  // The first turn is unconditional, so an empty source still runs the command once.
  while (pieces.pieceCount == 0 || source.MorePieces()) {
    pieces.path = folder + PieceName(naming, pieces.pieceCount + 1).value_or("");
    OutputFile piece;
    FilterProcess process;
    int error = 0;
    if (!process.Start(command, pieces.path, piece, error)) {
      result.commandFailed = true;
      result.command.error = error;
      return stop(PieceSplitOutcome::PieceNotCreated, error);
    }
    ++pieces.pieceCount;
    piece.SetTap(tap);
    const std::uint64_t before = pieces.bytesWritten;
    std::uint64_t copied = 0;
    const CopyOutcome outcome =
        source.CopyInto(piece, pieceSize, copied,
                        CopyProgress{progress, before, source.Size(), pieces.path}, keepGoing);
    pieces.bytesWritten = before + copied;
    // Taken before Close, so that it is the copy's error. Close must come before Wait: a command
    // reading to the end of its input would otherwise never finish.
    const int writeError = piece.Error();
    const bool closed = piece.Close();
    result.command = process.Wait();
    result.commandFailed = !result.command.Succeeded();
    // A failed copy is told ahead of the command's own failure; result.command still holds how the
    // command ended.
    switch (outcome) {
      case CopyOutcome::Copied:
        break;
      case CopyOutcome::ReadFailed:
        return stop(PieceSplitOutcome::ReadFailed, source.Error());
      case CopyOutcome::WriteFailed:
        return stop(PieceSplitOutcome::WriteFailed, writeError);
      case CopyOutcome::Cancelled:
        return stop(PieceSplitOutcome::Cancelled, 0);
    }
    if (result.commandFailed) {
      return stop(PieceSplitOutcome::WriteFailed, 0);
    }
    if (!closed) {
      return stop(PieceSplitOutcome::WriteFailed, piece.Error());
    }
    ++pieces.wholePieces;
    if (pieceEnded) {
      pieceEnded();
    }
  }
  // A source that stopped may also have no more pieces, which must not pass for a finished split.
  if (source.Stopped()) {
    return stop(PieceSplitOutcome::Cancelled, 0);
  }
  pieces.path.clear();
  return result;
}

}  // namespace kelvora
