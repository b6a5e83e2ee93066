/*
 * Gathers formatted checksum lines in memory and passes them in blocks to a temporary file. The
 * first failure sticks: later text is dropped unwritten, and Commit discards the temporary file
 * instead of putting it in place.
 */
#include "engine/integrity/checksum_writer.h"

#include <cstddef>

namespace kelvora {

namespace {

// Lines are gathered into writes of about this size.
constexpr std::size_t WRITE_SIZE = 64 * 1024;

}  // namespace

bool ChecksumFileWriter::Create(const std::string& path, Replacing replacing) {
  if (!m_file.Create(path, replacing)) {
    m_failed = true;
    return false;
  }
  return true;
}

void ChecksumFileWriter::Add(const ChecksumLine& line) {
  Append(FormatChecksumLine(line));
}

void ChecksumFileWriter::Append(const std::string& text) {
  m_pending += text;
  if (m_pending.size() >= WRITE_SIZE) {
    static_cast<void>(Flush());
  }
}

bool ChecksumFileWriter::Flush() {
  if (!m_failed && !m_pending.empty() && !m_file.File().Write(m_pending.data(), m_pending.size())) {
    m_failed = true;
  }
  // Cleared even after a failure, so memory stays bounded while lines keep coming.
  m_pending.clear();
  return !m_failed;
}

bool ChecksumFileWriter::Commit() {
  if (!Flush() || !m_file.Commit()) {
    m_error = m_file.Error();
    m_file.Discard();
    return false;
  }
  return true;
}

}  // namespace kelvora
