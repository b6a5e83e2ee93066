#include "engine/piece_split.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "engine/foreign_set.h"
#include "engine/partset.h"

namespace kelvora {

std::size_t FilePieceSource::Read(char* buffer, std::size_t count, bool& failed) {
  return m_file.Read(buffer, count, failed);
}

std::size_t StreamPieceSource::Read(char* buffer, std::size_t count, bool& failed) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(m_fd, buffer + done, count - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      m_error = errno;
      failed = true;
      break;
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

namespace {

// The folder part of `name` ("dir/") and its file name.
std::pair<std::string, std::string> SplitName(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    return {"", name};
  }
  return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

}  // namespace

PieceSplitResult WriteNumberedPieces(PieceSource& source, const std::string& name,
                                     std::uint64_t pieceSize, bool replace,
                                     const PieceSplitProgress& progress,
                                     const KeepGoing& keepGoing) {
  const auto [folder, fileName] = SplitName(name);
  const PieceNaming naming = NumberedPieceNaming(fileName);
  const auto buffer = std::make_unique<char[]>(COPY_BLOCK_SIZE);
  PieceSplitResult result;
  OutputFile piece;
  std::uint64_t inPiece = 0;

  const auto fail = [&](PieceSplitOutcome outcome, int error) {
    result.outcome = outcome;
    result.error = error;
    if (piece.IsOpen() && !piece.Close() && result.error == 0) {
      result.error = piece.Error();
    }
    return result;
  };
  const auto openNext = [&]() {
    ++result.pieceCount;
    result.path = folder + PieceName(naming, result.pieceCount).value_or("");
    inPiece = 0;
    if (!replace && IdentifyFile(result.path)) {
      --result.pieceCount;
      return PieceSplitOutcome::PieceExists;
    }
    return piece.Create(result.path) ? PieceSplitOutcome::Written
                                     : PieceSplitOutcome::PieceNotCreated;
  };

  for (;;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(COPY_BLOCK_SIZE, pieceSize - inPiece));
    bool failed = false;
    const std::size_t got = source.Read(buffer.get(), want, failed);
    if (failed) {
      return fail(PieceSplitOutcome::ReadFailed, source.Error());
    }
    if (got == 0 && result.pieceCount != 0) {
      break;
    }
    if (!piece.IsOpen()) {
      const PieceSplitOutcome opened = openNext();
      if (opened != PieceSplitOutcome::Written) {
        return fail(opened, opened == PieceSplitOutcome::PieceExists ? EEXIST : piece.Error());
      }
    }
    if (got == 0) {
      break;  // an empty source: one empty piece
    }
    if (!piece.Write(buffer.get(), got)) {
      return fail(PieceSplitOutcome::WriteFailed, piece.Error());
    }
    inPiece += got;
    result.bytesWritten += got;
    if (inPiece == pieceSize) {
      if (!piece.Close()) {
        return fail(PieceSplitOutcome::WriteFailed, piece.Error());
      }
      ++result.wholePieces;
      inPiece = 0;
    }
    if (progress) {
      progress(result.bytesWritten, result.path);
    }
    if (!GoOn(keepGoing)) {
      return fail(PieceSplitOutcome::Cancelled, 0);
    }
  }
  if (piece.IsOpen()) {
    if (!piece.Close()) {
      return fail(PieceSplitOutcome::WriteFailed, piece.Error());
    }
    ++result.wholePieces;
  }
  result.path.clear();
  return result;
}

}  // namespace kelvora
