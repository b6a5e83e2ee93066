// The part-set format: constants and naming rules (its size arithmetic is in set_sizes.h) shared by
// the split and the join (the header's layout is in set_header.h, the block copy in copy.h). A set
// is a head part
// "<name>.dlv" that starts with a 9-byte header, followed by continuation parts "<name>.d01" ...
// "<name>.d99" that hold nothing but data.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/format/set_sizes.h"

namespace kelvora {

inline constexpr std::uint32_t SET_HEADER_SIZE = 9;
inline constexpr std::uint32_t MIN_PART_SIZE = 4096;
inline constexpr std::uint32_t MAX_PARTS = 100;
inline constexpr std::uint32_t COPY_BLOCK_SIZE = 64000;

// The largest source the 32-bit sizes of the format can carry: S + 9 must fit in 32 bits.
inline constexpr std::uint64_t MAX_SOURCE_SIZE = 0xFFFFFFFFull - SET_HEADER_SIZE;

inline constexpr std::array<char, 3> SET_SIGNATURE = {'D', 'l', 'V'};

// The four bytes of the header's extension field: up to four characters, zero-terminated when
// shorter.
using StoredExtension = std::array<char, 4>;

// Every naming rule cuts a path at the first '.' of its file name (the part after the last
// '/'), not counting the '.'s that begin the file name; a file name without such a '.' is taken
// whole, as if a '.' followed it.

// The proposed head-part path: the path up to and including its name's first '.', then "dlv".
[[nodiscard]] std::string MakeHeadPartName(const std::string& sourcePath);

// The four bytes that follow the source name's first '.', the path's terminating zero counting
// as a byte; four zero bytes when the name has no '.'.
[[nodiscard]] StoredExtension MakeStoredExtension(const std::string& sourcePath);

// Path of continuation part `index` (from 1): basePath up to its name's first '.', then 'd' and
// two counter characters; empty (a name that names no file) when the tens character would be a
// '/', which only a damaged part count asks for.
[[nodiscard]] std::string MakeContinuationPartName(const std::string& basePath, int index);

// One continuation part of a set: its index (from 1) and its path.
struct ContinuationPart {
  int index = 0;
  std::string path;
};

// The continuation parts of a set in order, index 1 to partCount - 1 (none when partCount is 1
// or less), named as MakeContinuationPartName names them from basePath. The one walk over a
// set's names for the split, the inspection, the join and their identity checks.
class ContinuationParts {
 public:
  ContinuationParts(const std::string& basePath, int partCount);

  class Iterator {
   public:
    Iterator(const ContinuationParts& parts, int index) : m_parts(&parts), m_index(index) {}
    [[nodiscard]] ContinuationPart operator*() const { return m_parts->At(m_index); }
    Iterator& operator++() {
      ++m_index;
      return *this;
    }
    friend bool operator==(const Iterator&, const Iterator&) = default;

   private:
    const ContinuationParts* m_parts;
    int m_index;
  };

  [[nodiscard]] Iterator begin() const { return Iterator(*this, 1); }
  [[nodiscard]] Iterator end() const { return Iterator(*this, m_partCount > 1 ? m_partCount : 1); }
  [[nodiscard]] int Count() const { return m_partCount > 1 ? m_partCount - 1 : 0; }
  [[nodiscard]] ContinuationPart At(int index) const;

 private:
  std::string m_stem;  // basePath up to its first '.', then 'd'
  int m_partCount;
};

// The rebuilt file's path: headPath without its last three characters, then the stored
// extension up to its first zero byte; with no extension stored, without the '.' before it.
[[nodiscard]] std::string MakeRebuiltFileName(const std::string& headPath,
                                              const StoredExtension& storedExtension);

// True when the last three characters of path are d, l, v in any case.
[[nodiscard]] bool HasHeadPartExtension(const std::string& path);

// The base path from which the inspection and the join derive the continuation part names of
// the head part headPath: rebuiltName, or headPath itself when the name of headPath has no '.'
// before its last three characters, so that a join finds the parts a split of that head part
// wrote.
[[nodiscard]] std::string MakeContinuationBase(const std::string& headPath,
                                               const std::string& rebuiltName);

// The continuation parts of the set of the head part headPath, whose rebuilt name is
// rebuiltName, as the inspection and the join look for them.
[[nodiscard]] ContinuationParts ContinuationPartsOf(const std::string& headPath,
                                                    const std::string& rebuiltName, int partCount);

}  // namespace kelvora
