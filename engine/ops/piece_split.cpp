#include "engine/ops/piece_split.h"

#include <errno.h>

#include <algorithm>
#include <optional>

#include "engine/format/partset.h"
#include "engine/format/path_names.h"
#include "engine/fs/set_files.h"
#include "engine/fs/stream_input.h"
#include "engine/sets/foreign_set.h"

namespace kelvora {

namespace {

// Passes reports on and keeps the last position reported: where a copy that stopped stands.
class ReportedPosition final : public ProgressSink {
 public:
  ReportedPosition(ProgressSink& sink, std::uint64_t done) : m_sink(sink), m_done(done) {}
  void Moved(std::uint64_t done, std::uint64_t total, const std::string& currentFile) override {
    m_done = done;
    m_sink.Moved(done, total, currentFile);
  }
  void SetPosition(int position) override { m_sink.SetPosition(position); }
  [[nodiscard]] std::uint64_t Done() const { return m_done; }

 private:
  ProgressSink& m_sink;
  std::uint64_t m_done;
};

}  // namespace

CopyOutcome FilePieceSource::CopyInto(OutputFile& piece, std::uint64_t count, std::uint64_t& copied,
                                      const CopyProgress& progress, const KeepGoing& keepGoing) {
  const std::uint64_t run = std::min(count, m_file.Size() - m_done);
  // One copy for the whole piece (one look at the files, one reservation for a large one), in
  // runs of one block, so that a stop leaves in the pieces exactly the blocks announced.
  copied = 0;
  if (run == 0) {
    return CopyOutcome::Copied;
  }
  ReportedPosition reported(progress.sink, progress.doneBefore);
  const CopyOutcome outcome =
      CopyBlocks(m_file, piece, run,
                 CopyProgress{reported, progress.doneBefore, progress.total, progress.file},
                 keepGoing, CopyOptions{1, run >= SMALL_PIECE_SIZE});
  copied = outcome == CopyOutcome::Copied ? run : reported.Done() - progress.doneBefore;
  m_done += copied;
  return outcome;
}

std::size_t FilePieceSource::ReadInto(char* buffer, std::size_t count) {
  const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_file.Size() - m_done));
  bool failed = false;
  const std::size_t got = m_file.Read(buffer, run, failed);
  m_done += got;
  return got;
}

StreamPieceSource::StreamPieceSource(int fd, int stopFd)
    : m_fd(fd),
      m_stopFd(stopFd),
      m_buffer(std::make_unique_for_overwrite<char[]>(STREAM_BUFFER_SIZE)) {
  EnlargePipe(m_fd, STREAM_BUFFER_SIZE);
}

bool StreamPieceSource::Wait() {
  m_stopped = m_stopped || WaitForStream(m_fd, m_stopFd) == StreamWait::Stopped;
  return !m_stopped;
}

bool StreamPieceSource::Fill() {
  if (m_held == 0 && !m_ended) {
    if (!Wait()) {
      return false;
    }
    const long got = ReadStream(m_fd, m_buffer.get(), STREAM_BUFFER_SIZE, m_error);
    if (got < 0) {
      return false;
    }
    m_ended = got == 0;
    m_start = 0;
    m_held = static_cast<std::size_t>(got);
  }
  return true;
}

std::size_t StreamPieceSource::ReadInto(char* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count && Fill() && m_held > 0) {
    const std::size_t n = std::min(m_held, count - done);
    std::copy_n(m_buffer.get() + m_start, n, buffer + done);
    m_start += n;
    m_held -= n;
    done += n;
  }
  return done;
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
    // What was read ahead goes first; then the pipe's pages are moved without a copy.
    if (m_held == 0 && !m_ended && m_move) {
      if (!Wait()) {
        return CopyOutcome::Cancelled;
      }
      const OutputFile::PipeMove move = piece.MoveFromPipe(
          m_fd, static_cast<std::size_t>(std::min<std::uint64_t>(COPY_BLOCK_SIZE, count - copied)));
      if (move.failed) {
        return CopyOutcome::WriteFailed;
      }
      if (!move.unavailable) {
        m_ended = move.moved == 0;
        if (m_ended) {
          break;
        }
        copied += move.moved;
        progress.sink.Moved(progress.doneBefore + copied, progress.total, progress.file);
        if (!GoOn(keepGoing)) {
          return CopyOutcome::Cancelled;
        }
        continue;
      }
      m_move = false;
    }
    if (!Fill()) {
      return m_stopped ? CopyOutcome::Cancelled : CopyOutcome::ReadFailed;
    }
    if (m_held == 0) {
      break;
    }
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>({m_held, count - copied, COPY_BLOCK_SIZE}));
    if (!piece.Write(m_buffer.get() + m_start, n)) {
      return CopyOutcome::WriteFailed;
    }
    m_start += n;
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
                                     std::uint64_t pieceSize, bool replace, ProgressSink& progress,
                                     const KeepGoing& keepGoing, BlockTap* tap,
                                     const std::vector<FileIdentity>& keep) {
  PieceWriting writing;
  writing.replace = replace;
  writing.tap = tap;
  writing.keep = keep;
  return WriteNumberedPieces(source, name, pieceSize, writing, progress, keepGoing);
}

PieceSplitResult WriteNumberedPieces(PieceSource& source, const std::string& name,
                                     std::uint64_t pieceSize, const PieceWriting& writing,
                                     ProgressSink& progress, const KeepGoing& keepGoing) {
  const bool replace = writing.replace;
  BlockTap* const tap = writing.tap;
  const std::vector<FileIdentity>& keep = writing.keep;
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
    if (writing.removeOnFailure && outcome != PieceSplitOutcome::Written) {
      // The first piece was never named; the later ones were created by this split.
      first.Discard();
      for (std::uint64_t number = 1; number <= result.pieceCount; ++number) {
        const std::string path = folder + PieceName(naming, number).value_or("");
        if (number == 1 ? firstOpened : !IsKept(path, keep) && RemoveFile(path)) {
          result.removed.push_back(path);
        }
      }
      result.wholePieces = 0;
      result.bytesWritten = 0;
      return result;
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
  while (result.pieceCount == 0 || source.MorePieces()) {
    const bool isFirst = result.pieceCount == 0;
    result.path =
        isFirst ? firstPath : folder + PieceName(naming, result.pieceCount + 1).value_or("");
    OutputFile& piece = isFirst ? first.File() : later;
    int error = 0;
    progress.Creating(result.path);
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
    if (pieceSize < SMALL_PIECE_SIZE) {
      piece.LeaveWritebackToSystem();
    }
    firstOpened = firstOpened || isFirst;
    ++result.pieceCount;
    piece.SetTap(tap);
    const std::uint64_t before = result.bytesWritten;
    std::uint64_t copied = 0;
    const CopyOutcome outcome =
        source.CopyInto(piece, pieceSize, copied,
                        CopyProgress{progress, before, source.Size(), result.path}, keepGoing);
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
    if (writing.pieceEnded) {
      writing.pieceEnded();
    }
  }
  if (source.Stopped()) {
    return end(PieceSplitOutcome::Cancelled, 0);
  }
  if (source.Error() != 0) {
    return end(PieceSplitOutcome::ReadFailed, source.Error());
  }
  result.path.clear();
  return end(PieceSplitOutcome::Written, 0);
}

}  // namespace kelvora
