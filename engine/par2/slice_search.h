// Slices found by their content at any offset of a file, as par2 clients find them: a window of
// one slice slides over the file with a rolling CRC-32, and a window whose CRC is that of a slice
// still wanted is taken when its MD5 is that slice's too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/copy/keep_going.h"
#include "engine/copy/progress.h"
#include "engine/fs/file_io.h"
#include "engine/par2/par2.h"
#include "engine/par2/workers.h"

namespace kelvora::par2 {

// The rolling CRC-32 of a window of `window` bytes: Crc(window) of the bytes from p on, updated
// for the window from p + 1 on by Roll with the byte that enters and the byte that leaves.
class RollingCrc {
 public:
  explicit RollingCrc(std::uint64_t window);
  // Starts from the CRC-32 of a whole window.
  void Start(std::uint32_t crc) { m_register = crc ^ m_constant; }
  void Roll(std::uint8_t in, std::uint8_t out) {
    m_register = (m_register >> 8) ^ m_table[(m_register ^ in) & 0xFF] ^ m_leaving[out];
  }
  [[nodiscard]] std::uint32_t Crc() const { return m_register ^ m_constant; }

 private:
  std::uint32_t m_table[256];
  std::uint32_t m_leaving[256];
  std::uint32_t m_constant = 0;
  std::uint32_t m_register = 0;
};

// Looks for the full-length slices that `result` finds damaged or missing (of files with slice
// checks) in the damaged files of the set and in the other regular files of its folder no larger
// than twice its largest file, and adds each one found to its file's report (slicesFound). The
// set's good files and its PAR2 files are not read; a file's last, shorter slice is found only in
// place.
void FindSlicesByContent(const Par2Set& set, Par2VerifyResult& result, Workers& workers,
                         ReadTally& tally, const KeepGoing& keepGoing);

// Reads `count` bytes at `offset` of the file at `path` (no link followed), zeros past its end;
// false when it does not open or a read fails.
[[nodiscard]] bool ReadPadded(const std::string& path, std::uint64_t offset, std::uint8_t* buffer,
                              std::size_t count);

// Writes each slice of `copies` (of one file of `set`), read from where it was found, at its own
// offset of `out`; false when one fails, with the path that could not be read in `unread` (left
// empty for a failed write).
[[nodiscard]] bool WriteSliceCopies(const Par2Set& set, const std::vector<Par2SliceCopy>& copies,
                                    OutputFile& out, std::string& unread);

}  // namespace kelvora::par2
