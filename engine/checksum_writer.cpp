/*
 * Builds a checksum file in memory-bounded writes while hashing its text; Create comes first, then
 * Add for each line, then Commit, which ends the file with the hash.
 */
#include "engine/checksum_writer.h"

#include "engine/path_names.h"

namespace kelvora {

namespace {

// Lines are gathered into writes of about this size.
constexpr std::size_t WRITE_SIZE = 64 * 1024;

}  // namespace

bool ChecksumFileWriter::Create(const std::string& path, bool numberedPieces,
                                Replacing replacing) {
  if (!m_file.Create(path, replacing)) {
    m_failed = true;
    return false;
  }
  Append(FormatChecksumOpening(numberedPieces, FileNameOf(path)));
  return true;
}

void ChecksumFileWriter::Add(const ChecksumLine& line) {
  Append(FormatChecksumLine(line));
}

void ChecksumFileWriter::Append(const std::string& text) {
  m_text.Update(text.data(), text.size());
  m_pending += text;
  if (m_pending.size() >= WRITE_SIZE) {
    // The result can be ignored here: m_failed keeps a failure until Commit sees it.
    static_cast<void>(Flush());
  }
}

bool ChecksumFileWriter::Flush() {
  if (!m_failed && !m_pending.empty() && !m_file.File().Write(m_pending.data(), m_pending.size())) {
    m_failed = true;
  }
  // Emptied after a failure too, so later lines don't pile up in memory.
  m_pending.clear();
  return !m_failed;
}

bool ChecksumFileWriter::Commit(const SetChecksums& checksums, std::uint64_t setFileCount,
                                std::uint64_t recoveryCount) {
  Append(FormatChecksumFigures(checksums, setFileCount, recoveryCount));
  // Bypasses Append, since the closing carries the finished hash of all text before it.
  m_pending += FormatChecksumClosing(m_text.Finish());
  if (!Flush() || !m_file.Commit()) {
    m_error = m_file.Error();
    m_file.Discard();
    return false;
  }
  return true;
}

}  // namespace kelvora
