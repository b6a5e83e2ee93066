/*
 * Computes SHA-256 digests of byte streams and whole files, and turns digests into hex text and
 * back. HashFile feeds one file through a Sha256 block by block, asking keepGoing before each
 * read; HashFiles shares a list of paths among a few threads that call HashFile. A file that
 * cannot be read is told in its own FileHash, while a cancellation voids the whole list.
 */
#include "engine/integrity/digest.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <thread>
#include <utility>

#include "engine/fs/file_io.h"

namespace kelvora {

namespace {

constexpr std::size_t HASH_BUFFER_SIZE = 256 * 1024;
constexpr unsigned MIN_HASH_THREADS = 2;
constexpr unsigned MAX_HASH_THREADS = 4;

}  // namespace

Sha256::Sha256() : m_context(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr);
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(m_context);
}

void Sha256::Update(const char* data, std::size_t count) {
  EVP_DigestUpdate(m_context, data, count);
}

Digest Sha256::Finish() {
  Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(m_context, digest.data(), &length);
  // Starts afresh, so the same object can hash another stream after Finish.
  EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr);
  return digest;
}

Digest Sha256::Current() const {
  Digest digest{};
  // Finishing ends a context, so a copy is finished instead and m_context can go on taking Update
  // calls.
  EVP_MD_CTX* const copy = EVP_MD_CTX_new();
  unsigned int length = 0;
  if (copy != nullptr && EVP_MD_CTX_copy_ex(copy, m_context) == 1) {
    EVP_DigestFinal_ex(copy, digest.data(), &length);
  }
  EVP_MD_CTX_free(copy);
  return digest;
}

std::string DigestText(const Digest& digest) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : digest) {
    text += HEX[byte >> 4];
    text += HEX[byte & 0xF];
  }
  return text;
}

std::optional<Digest> ParseDigest(std::string_view hex) {
  if (hex.size() != 64) {
    return std::nullopt;
  }
  Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    // Lowercase only, as sha256sum writes it; an uppercase digit would mean a changed line.
    const auto [end, error] =
        std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, digest[i], 16);
    // from_chars stops at the first character that is no hex digit: "4g" gives 4 without an error
    // but with end one short, so both are checked.
    if (error != std::errc{} || end != hex.data() + 2 * i + 2 ||
        std::any_of(hex.begin() + 2 * i, hex.begin() + 2 * i + 2,
                    [](char c) { return c >= 'A' && c <= 'F'; })) {
      return std::nullopt;
    }
  }
  return digest;
}

FileHash HashFile(const std::string& path, const KeepGoing& keepGoing, ReadTally* tally) {
  FileHash result;
  InputFile file;
  switch (file.OpenInSet(path)) {
    case OpenForReading::NotOpened:
      result.outcome = FileHashOutcome::Missing;
      return result;
    case OpenForReading::NotRegular:
      result.outcome = FileHashOutcome::NotRegular;
      return result;
    case OpenForReading::Opened:
      break;
  }
  const auto buffer = std::make_unique_for_overwrite<char[]>(HASH_BUFFER_SIZE);
  Sha256 hash;
  bool failed = false;
  for (;;) {
    if (!GoOn(keepGoing)) {
      result.outcome = FileHashOutcome::Cancelled;
      return result;
    }
    const std::size_t got = file.Read(buffer.get(), HASH_BUFFER_SIZE, failed);
    hash.Update(buffer.get(), got);
    result.size += got;
    if (tally != nullptr) {
      tally->Add(got);
    }
    if (failed) {
      result.outcome = FileHashOutcome::ReadFailed;
      return result;
    }
    // A short read that did not fail is the end of the file. A file of exactly 256 KiB takes a
    // second read, which gets 0 bytes.
    if (got < HASH_BUFFER_SIZE) {
      break;
    }
  }
  result.digest = hash.Finish();
  result.outcome = FileHashOutcome::Hashed;
  return result;
}

std::optional<std::vector<FileHash>> HashFiles(const std::vector<std::string>& paths,
                                               const KeepGoing& keepGoing, ReadTally* tally) {
  std::vector<std::pair<std::uint64_t, std::size_t>> bySize;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    struct stat status {};
    const bool known = ::stat(paths[i].c_str(), &status) == 0 && status.st_size > 0;
    bySize.emplace_back(known ? static_cast<std::uint64_t>(status.st_size) : 0, i);
  }
  // Largest first, so that a big file is not begun last while the other threads have run out of
  // work.
  std::stable_sort(bySize.begin(), bySize.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });

  std::vector<FileHash> hashes(paths.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  const auto work = [&] {
    // Each thread claims the next place in bySize and writes only that file's element of hashes,
    // so the elements need no lock and the results keep the order of paths.
    for (std::size_t k = next++; k < bySize.size() && !stopped; k = next++) {
      const std::size_t i = bySize[k].second;
      hashes[i] = HashFile(paths[i], keepGoing, tally);
      if (hashes[i].outcome == FileHashOutcome::Cancelled) {
        stopped = true;
      }
    }
  };
  const auto threadCount = static_cast<std::size_t>(
      std::clamp(std::thread::hardware_concurrency(), MIN_HASH_THREADS, MAX_HASH_THREADS));
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread works too: with 8 hardware threads and three paths, two
  // threads are added.
  for (std::size_t t = 1; t < std::min(threadCount, paths.size()); ++t) {
    threads.emplace_back(work);
  }
  work();
  for (std::thread& thread : threads) {
    thread.join();
  }
  if (stopped) {
    return std::nullopt;
  }
  return hashes;
}

}  // namespace kelvora
