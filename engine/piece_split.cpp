#include "engine/piece_split.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "engine/foreign_set.h"
#include "engine/partset.h"
#include "engine/path_names.h"
#include "engine/set_files.h"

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

bool IsKept(const std::string& path, const std::vector<FileIdentity>& keep) {
  const std::optional<FileIdentity> identity = IdentifyFile(path);
  return identity && std::find(keep.begin(), keep.end(), *identity) != keep.end();
}

// Removes the pieces of an earlier set at the names of this one, from the first on, so that
// none of them joins with the new pieces; stops at the first name that holds no regular file
// or holds one of `keep` (a piece that cannot be replaced is refused when its turn comes).
void RemoveEarlierPieces(const std::string& folder, const PieceNaming& naming,
                         const std::vector<FileIdentity>& keep) {
  for (std::uint64_t number = 1;; ++number) {
    const std::string path = folder + PieceName(naming, number).value_or("");
    if (LookAtName(path, false) != NameKind::RegularFile || IsKept(path, keep) ||
        !RemoveFile(path)) {
      return;
    }
  }
}

// Opens the first piece as a file with no name, which the commit of `first` names `path` when
// the split ends: a split killed before that leaves no first piece, so nothing it wrote
// joins. Fails, as creating the piece would, when the name is taken (EEXIST), with replacing
// allowed when it is a link (ELOOP), a folder (EISDIR) or one of `keep` (error 0).
bool OpenFirstPiece(ReplacementFile& first, const std::string& path, bool replace,
                    const std::vector<FileIdentity>& keep, int& error) {
  error = 0;
  if (replace) {
    switch (LookAtName(path, false)) {
      case NameKind::Nothing:
        break;
      case NameKind::Link:
        error = ELOOP;
        return false;
      case NameKind::Directory:
        error = EISDIR;
        return false;
      case NameKind::Other:
        error = EEXIST;
        return false;
      case NameKind::RegularFile:
        if (IsKept(path, keep)) {
          return false;
        }
        if (!RemoveFile(path)) {
          error = errno;
          return false;
        }
        break;
    }
  }
  if (!first.Create(path, Replacing::Refused)) {
    error = first.Error();
    return false;
  }
  return true;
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
  const std::string firstPath = folder + PieceName(naming, 1).value_or("");
  PieceSplitResult result;
  ReplacementFile first;
  bool firstOpened = false;
  OutputFile later;

  // Every end the split sees gives the first piece its name, after the last piece is closed, so
  // that what a stop or a full disk leaves is kept as the result describes it. A name that
  // appeared meanwhile is never replaced; the pieces then make no set, which the result says.
  const auto end = [&](PieceSplitOutcome outcome, int error) {
    result.outcome = outcome;
    result.error = error;
    if (later.IsOpen() && !later.Close() && result.error == 0) {
      result.error = later.Error();
    }
    if (firstOpened && !first.Commit()) {
      if (outcome == PieceSplitOutcome::Written) {
        result.outcome = PieceSplitOutcome::PieceNotCreated;
      }
      result.path = firstPath;
      result.error = first.Error();
      result.wholePieces = 0;
      result.bytesWritten = 0;
    }
    return result;
  };

  if (replace) {
    RemoveEarlierPieces(folder, naming, keep);
  }
  // An empty source still makes one (empty) piece.
  while (result.pieceCount == 0 || !source.AtEnd()) {
    const bool isFirst = result.pieceCount == 0;
    result.path = isFirst ? firstPath : folder + PieceName(naming, result.pieceCount + 1).value_or("");
    OutputFile& piece = isFirst ? first.File() : later;
    int error = 0;
    const bool opened = isFirst ? OpenFirstPiece(first, result.path, replace, keep, error)
                                : later.Create(result.path, mode, keep);
    if (!opened) {
      error = isFirst ? error : later.Error();
      if (error == EEXIST && !replace) {
        return end(PieceSplitOutcome::PieceExists, EEXIST);
      }
      ++result.pieceCount;
      return end(PieceSplitOutcome::PieceNotCreated, error);
    }
    firstOpened = firstOpened || isFirst;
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
      copied = std::max(copied, piece.Length().value_or(0));
    }
    result.bytesWritten = before + copied;
    switch (outcome) {
      case CopyOutcome::Copied:
        break;
      case CopyOutcome::ReadFailed:
        return end(PieceSplitOutcome::ReadFailed, source.Error());
      case CopyOutcome::WriteFailed:
        return end(PieceSplitOutcome::WriteFailed, piece.Error());
      case CopyOutcome::Cancelled:
        if ((isFirst || later.Close()) && copied == pieceSize) {
          ++result.wholePieces;
        }
        return end(PieceSplitOutcome::Cancelled, 0);
    }
    if (!isFirst && !later.Close()) {
      return end(PieceSplitOutcome::WriteFailed, later.Error());
    }
    ++result.wholePieces;
  }
  result.path.clear();
  return end(PieceSplitOutcome::Written, 0);
}

}  // namespace kelvora
