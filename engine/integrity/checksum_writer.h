// The checksum file of a set, written line by line as its files are hashed, so that memory does
// not grow with the number of files.
#pragma once

#include <cstdint>
#include <string>

#include "engine/fs/file_io.h"
#include "engine/integrity/checksum.h"

namespace kelvora {

// Writes a checksum file's lines into a private temporary file in its folder as they come, and
// puts it in place under its name only by Commit, once the set is whole: until then nothing is
// at that name, and a writer that is not committed leaves nothing behind.
class ChecksumFileWriter {
 public:
  // Starts the temporary file of the checksum file at `path`. With Replacing::Refused the commit
  // keeps a file that appeared at `path` meanwhile (and fails); with Allowed it replaces it, a
  // symbolic link there followed. False when the temporary file cannot be created.
  [[nodiscard]] bool Create(const std::string& path, Replacing replacing);

  // Appends the line of one file, the source's last. A failure to write is kept for Commit to
  // tell. Called from one thread at a time, and not before Create succeeded.
  void Add(const ChecksumLine& line);

  // Puts the file in place; false, with nothing at the path, when any write or the commit failed.
  [[nodiscard]] bool Commit();

  // The system's error number of the failure, 0 when it gave none.
  [[nodiscard]] int Error() const { return m_error != 0 ? m_error : m_file.Error(); }

 private:
  void Append(const std::string& text);
  [[nodiscard]] bool Flush();

  ReplacementFile m_file;
  std::string m_pending;  // text not yet written, a block at most
  bool m_failed = false;
  int m_error = 0;
};

}  // namespace kelvora
