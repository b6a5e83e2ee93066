// SHA-256 digests of buffers and of whole files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/copy/keep_going.h"
#include "engine/copy/progress.h"

struct evp_md_ctx_st;

namespace kelvora {

using Digest = std::array<unsigned char, 32>;

// An incremental SHA-256 (OpenSSL's EVP digest, which uses the CPU's SHA instructions).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const char* data, std::size_t count);
  // The digest of everything given since the last Finish; starts the next digest.
  [[nodiscard]] Digest Finish();
  // The digest of everything given so far, leaving the digest open for more.
  [[nodiscard]] Digest Current() const;

 private:
  evp_md_ctx_st* m_context;
};

// 64 lowercase hexadecimal digits.
[[nodiscard]] std::string DigestText(const Digest& digest);
[[nodiscard]] std::optional<Digest> ParseDigest(std::string_view hex);

enum class FileHashOutcome { Hashed, Missing, NotRegular, ReadFailed, Cancelled };

struct FileHash {
  FileHashOutcome outcome = FileHashOutcome::Missing;
  Digest digest{};
  std::uint64_t size = 0;
};

// Reads the whole file at path and hashes it, asking keepGoing before each buffer; Cancelled
// (no digest) once it answers false.
// Each buffer read is added to `tally` when there is one.
[[nodiscard]] FileHash HashFile(const std::string& path, const KeepGoing& keepGoing = {},
                                ReadTally* tally = nullptr);

// Hashes every file of `paths` as HashFile does, on as many threads as the machine has cores
// (two at least, four at most), the largest files first so that no thread is left with a big
// file at the end while the others idle. The results in the order of `paths`; nothing once
// keepGoing answers false.
[[nodiscard]] std::optional<std::vector<FileHash>> HashFiles(const std::vector<std::string>& paths,
                                                             const KeepGoing& keepGoing = {},
                                                             ReadTally* tally = nullptr);

}  // namespace kelvora
