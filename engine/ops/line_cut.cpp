/*
 * Cuts the bytes of another PieceSource into pieces that end after a separator, using one buffer.
 * Fill tops the buffer up, CopyInto finds the piece's end by the rule, and Give writes the bytes
 * and moves m_start and m_given on together. A read failure sets m_failed, which makes MorePieces
 * answer yes so that the next CopyInto can report it.
 */
#include "engine/ops/line_cut.h"

#include <algorithm>
#include <cstring>

namespace kelvora {

LineCutSource::LineCutSource(PieceSource& from, const LineCut& cut) : m_from(from), m_cut(cut) {
  m_buffer.reserve(STREAM_BUFFER_SIZE);
}

bool LineCutSource::Fill(std::size_t want) {
  // Given bytes are dropped only once they fill half the buffer, so a move never shifts more bytes
  // than it frees. Indexes and pointers into the buffer taken before a Fill are stale after it.
  if (m_start > 0 && m_start * 2 >= m_buffer.size()) {
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
    m_start = 0;
  }
  while (!m_ended && m_buffer.size() - m_start < want) {
    const std::size_t held = m_buffer.size();
    const std::size_t more = std::max<std::size_t>(STREAM_BUFFER_SIZE, want - (held - m_start));
    m_buffer.resize(held + more);
    const std::size_t got = m_from.ReadInto(m_buffer.data() + held, more);
    m_buffer.resize(held + got);
    if (got < more) {
      m_ended = true;
      // A source that tells its size must deliver all of it: with size 100, 40 bytes given and 50
      // held, 90 < 100 is a failure. Size 0 skips this test.
      const bool shrank =
          m_from.Size() != 0 && m_given + (m_buffer.size() - m_start) < m_from.Size();
      if (m_from.Stopped() || m_from.Error() != 0 || shrank) {
        m_failed = true;
        return false;
      }
    }
  }
  // Also true when the source ended with fewer than `want` bytes held, so callers check what is
  // there.
  return true;
}

bool LineCutSource::AtEnd() {
  return Fill(1) && m_buffer.size() == m_start;
}

bool LineCutSource::MorePieces() {
  // A failure is told by the copy of one more piece.
  if (m_cut.rule == LineRule::LineParts) {
    // Counts pieces, not bytes, so empty pieces after the source's end are made too.
    return m_failed || m_pieces < m_cut.value;
  }
  return m_failed || !AtEnd();
}

std::size_t LineCutSource::ReadInto(char* buffer, std::size_t count) {
  if (!Fill(count)) {
    return 0;
  }
  const std::size_t n = std::min(count, m_buffer.size() - m_start);
  std::copy_n(m_buffer.data() + m_start, n, buffer);
  m_start += n;
  m_given += n;
  return n;
}

std::uint64_t LineCutSource::ShareEnd(std::uint64_t number) const {
  // Shares of size / N bytes, the last one taking the rest, as GNU split's -n l/N has them; with
  // more pieces than bytes, one byte each and empty pieces after them.
  const std::uint64_t size = m_from.Size();
  // Size 10 in 4 shares ends at 2, 4, 6 and 10; size 3 in 5 ends at 1, 2, 3, 3 and 3. With size 0
  // the division is never reached.
  const std::uint64_t shares = std::min(m_cut.value, size);
  return number < shares ? number * (size / shares) : size;
}

CopyOutcome LineCutSource::Give(OutputFile& piece, std::size_t count, std::uint64_t& copied,
                                const CopyProgress& progress, const KeepGoing& keepGoing) {
  while (count > 0) {
    // Block by block, so that progress is told and a cancel is noticed between writes.
    const std::size_t n = std::min<std::size_t>(count, COPY_BLOCK_SIZE);
    if (!piece.Write(m_buffer.data() + m_start, n)) {
      return CopyOutcome::WriteFailed;
    }
    m_start += n;
    m_given += n;
    copied += n;
    count -= n;
    progress.sink.Moved(progress.doneBefore + copied, progress.total, progress.file);
    if (!GoOn(keepGoing)) {
      return CopyOutcome::Cancelled;
    }
  }
  return CopyOutcome::Copied;
}

CopyOutcome LineCutSource::CopyInto(OutputFile& piece, std::uint64_t /*count*/,
                                    std::uint64_t& copied, const CopyProgress& progress,
                                    const KeepGoing& keepGoing) {
  copied = 0;
  ++m_pieces;
  const auto failed = [&] {
    return m_from.Stopped() ? CopyOutcome::Cancelled : CopyOutcome::ReadFailed;
  };
  const auto findSeparator = [&](std::size_t from, std::size_t to) {
    const void* at = std::memchr(m_buffer.data() + from, m_cut.separator, to - from);
    return at == nullptr ? to
                         : static_cast<std::size_t>(static_cast<const char*>(at) - m_buffer.data());
  };
  if (m_failed) {
    return failed();
  }
  switch (m_cut.rule) {
    case LineRule::Lines: {
      std::uint64_t lines = 0;
      while (lines < m_cut.value) {
        if (!Fill(1)) {
          return failed();
        }
        const std::size_t end = m_buffer.size();
        if (end == m_start) {
          break;
        }
        std::size_t at = m_start;
        while (lines < m_cut.value && at < end) {
          const std::size_t separator = findSeparator(at, end);
          // With 2 lines a piece, "a\nb\nc" gives 4 bytes and leaves "c". A line running past the
          // buffer is written in part and counted only when its separator turns up.
          at = separator == end ? end : separator + 1;
          lines += separator == end ? 0 : 1;
        }
        if (const CopyOutcome outcome = Give(piece, at - m_start, copied, progress, keepGoing);
            outcome != CopyOutcome::Copied) {
          return outcome;
        }
      }
      return CopyOutcome::Copied;
    }
    case LineRule::LineBytes: {
      const auto limit = static_cast<std::size_t>(m_cut.value);
      // One byte beyond the limit shows whether the rest fits in this piece. With limit 6,
      // "abc\ndef\n" has its last separator in reach at index 3, so the piece takes 4 bytes.
      if (!Fill(limit + 1)) {
        return failed();
      }
      const std::size_t held = m_buffer.size() - m_start;
      std::size_t length = held;
      if (held > limit) {
        const char* first = m_buffer.data() + m_start;
        const void* last = ::memrchr(first, m_cut.separator, limit);
        length = last == nullptr
                     ? limit
                     : static_cast<std::size_t>(static_cast<const char*>(last) - first) + 1;
      }
      return Give(piece, length, copied, progress, keepGoing);
    }
    case LineRule::LineParts: {
      // Empty when an earlier piece's line ran past this piece's share.
      const std::uint64_t shareEnd = ShareEnd(m_pieces);
      if (shareEnd <= m_given) {
        return CopyOutcome::Copied;
      }
      // Everything before the share's last byte belongs to it; then up to a line end.
      std::uint64_t before = shareEnd - 1 - m_given;
      // Stopping one byte short lets the search below see the share's own last byte:
      // "abcd\nefgh\n" in 2 parts has its first share end at 5, so 4 bytes go first and the
      // separator at index 4 ends the piece. Otherwise the next line would be taken too.
      while (before > 0) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(before, COPY_BLOCK_SIZE));
        if (!Fill(want)) {
          return failed();
        }
        const std::size_t n = std::min(want, m_buffer.size() - m_start);
        // The source ended before reaching the size it told.
        if (n == 0) {
          return CopyOutcome::ReadFailed;
        }
        if (const CopyOutcome outcome = Give(piece, n, copied, progress, keepGoing);
            outcome != CopyOutcome::Copied) {
          return outcome;
        }
        before -= n;
      }
      for (;;) {
        if (!Fill(1)) {
          return failed();
        }
        const std::size_t end = m_buffer.size();
        if (end == m_start) {
          return CopyOutcome::Copied;
        }
        const std::size_t separator = findSeparator(m_start, end);
        const std::size_t length = (separator == end ? end : separator + 1) - m_start;
        if (const CopyOutcome outcome = Give(piece, length, copied, progress, keepGoing);
            outcome != CopyOutcome::Copied || separator != end) {
          return outcome;
        }
      }
    }
  }
  return CopyOutcome::Copied;
}

}  // namespace kelvora
