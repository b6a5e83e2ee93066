#include "engine/piece_split.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "engine/foreign_set.h"
#include "engine/partset.h"
#include "engine/path_names.h"

namespace kelvora {

CopyOutcome FilePieceSource::CopyInto(OutputFile& piece, std::uint64_t count,
                                      std::uint64_t& copied, const CopyProgress& progress,
                                      const KeepGoing& keepGoing) {
  const std::uint64_t run = std::min(count, m_file.Size() - m_done);
  copied = 0;
  // One block at a time, so that a stop leaves in the pieces exactly the blocks announced.
  while (copied < run) {
    const std::uint64_t block = std::min<std::uint64_t>(COPY_BLOCK_SIZE, run - copied);
    const CopyOutcome outcome = CopyBlocks(
        m_file, piece, block,
        CopyProgress{progress.sink, progress.doneBefore + copied, progress.total, progress.file},
        keepGoing);
    if (outcome == CopyOutcome::Cancelled) {
      // The block was written before the stop was asked for.
      copied += block;
    }
    if (outcome != CopyOutcome::Copied) {
      m_done += copied;
      return outcome;
    }
    copied += block;
  }
  m_done += copied;
  return CopyOutcome::Copied;
}

StreamPieceSource::StreamPieceSource(int fd)
    : m_fd(fd), m_buffer(std::make_unique<char[]>(COPY_BLOCK_SIZE)) {}

bool StreamPieceSource::Fill() {
  while (m_held == 0 && !m_ended) {
    const ssize_t got = ::read(m_fd, m_buffer.get(), COPY_BLOCK_SIZE);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      m_error = errno;
      return false;
    }
    m_ended = got == 0;
    m_held = static_cast<std::size_t>(got);
  }
  return true;
}

bool StreamPieceSource::AtEnd() {
  // A failed read is told by the copy that follows.
  return Fill() && m_held == 0;
}

CopyOutcome StreamPieceSource::CopyInto(OutputFile& piece, std::uint64_t count,
                                        std::uint64_t& copied, const CopyProgress& progress,
                                        const KeepGoing& keepGoing) {
  copied = 0;
  while (copied < count) {
    if (!Fill()) {
      return CopyOutcome::ReadFailed;
    }
    if (m_held == 0) {
      break;
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(m_held, count - copied));
    if (!piece.Write(m_buffer.get(), n)) {
      return CopyOutcome::WriteFailed;
    }
    std::copy(m_buffer.get() + n, m_buffer.get() + m_held, m_buffer.get());
    m_held -= n;
    copied += n;
    progress.sink.Moved(progress.doneBefore + copied, progress.total, progress.file);
    if (!GoOn(keepGoing)) {
      return CopyOutcome::Cancelled;
    }
  }
  return CopyOutcome::Copied;
}

namespace {

// The length of the file at `path`, when it can be told.
std::optional<std::uint64_t> LengthOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || status.st_size < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace

PieceSplitResult WriteNumberedPieces(PieceSource& source, const std::string& name,
                                     std::uint64_t pieceSize, bool replace,
                                     ProgressSink& progress, const KeepGoing& keepGoing,
                                     BlockTap* tap,
                                     const std::vector<FileIdentity>& keep) {
  const std::string folder = FolderOf(name);
  const PieceNaming naming = NumberedPieceNaming(FileNameOf(name));
  const CreateMode mode = replace ? CreateMode::ReplaceInSet : CreateMode::New;
  PieceSplitResult result;
  OutputFile piece;

  const auto fail = [&](PieceSplitOutcome outcome, int error) {
    result.outcome = outcome;
    result.error = error;
    if (piece.IsOpen() && !piece.Close() && result.error == 0) {
      result.error = piece.Error();
    }
    return result;
  };

  // An empty source still makes one (empty) piece.
  while (result.pieceCount == 0 || !source.AtEnd()) {
    result.path = folder + PieceName(naming, result.pieceCount + 1).value_or("");
    if (!piece.Create(result.path, mode, keep)) {
      if (piece.Error() == EEXIST && !replace) {
        return fail(PieceSplitOutcome::PieceExists, EEXIST);
      }
      ++result.pieceCount;
      return fail(PieceSplitOutcome::PieceNotCreated, piece.Error());
    }
    ++result.pieceCount;
    piece.SetTap(tap);
    const std::uint64_t before = result.bytesWritten;
    std::uint64_t copied = 0;
    const CopyOutcome outcome = source.CopyInto(
        piece, pieceSize, copied, CopyProgress{progress, before, source.Size(), result.path},
        keepGoing);
    if (outcome != CopyOutcome::Copied) {
      // A copy inside the kernel moves runs of several blocks: what stands in the piece is
      // what was written.
      copied = std::max(copied, LengthOf(result.path).value_or(0));
    }
    result.bytesWritten = before + copied;
    switch (outcome) {
      case CopyOutcome::Copied:
        break;
      case CopyOutcome::ReadFailed:
        return fail(PieceSplitOutcome::ReadFailed, source.Error());
      case CopyOutcome::WriteFailed:
        return fail(PieceSplitOutcome::WriteFailed, piece.Error());
      case CopyOutcome::Cancelled:
        if (piece.Close() && copied == pieceSize) {
          ++result.wholePieces;
        }
        return fail(PieceSplitOutcome::Cancelled, 0);
    }
    if (!piece.Close()) {
      return fail(PieceSplitOutcome::WriteFailed, piece.Error());
    }
    ++result.wholePieces;
  }
  result.path.clear();
  return result;
}

}  // namespace kelvora
