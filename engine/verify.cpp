#include "engine/verify.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace kelvora {

namespace {

constexpr unsigned MAX_HASH_THREADS = 4;

}  // namespace

std::optional<std::vector<FileState>> CheckFiles(const std::vector<std::string>& paths,
                                                 const std::vector<Digest>& expected,
                                                 const KeepGoing& keepGoing) {
  std::vector<FileState> states(paths.size(), FileState::Missing);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  const auto work = [&] {
    for (std::size_t i = next++; i < paths.size() && !stopped; i = next++) {
      const FileHash hash = HashFile(paths[i], keepGoing);
      if (hash.outcome == FileHashOutcome::Cancelled) {
        stopped = true;
        return;
      }
      states[i] = hash.outcome == FileHashOutcome::Missing ? FileState::Missing
                  : hash.outcome == FileHashOutcome::Hashed && hash.digest == expected[i]
                      ? FileState::Good
                      : FileState::Damaged;
    }
  };
  const unsigned threadCount =
      std::clamp(std::thread::hardware_concurrency(), 1U, MAX_HASH_THREADS);
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < threadCount; ++t) {
    threads.emplace_back(work);
  }
  work();
  for (std::thread& thread : threads) {
    thread.join();
  }
  if (stopped) {
    return std::nullopt;
  }
  return states;
}

SetVerification VerifySet(const LoadedChecksums& loaded, const KeepGoing& keepGoing) {
  std::vector<std::string> paths = loaded.setPaths;
  paths.insert(paths.end(), loaded.recoveryPaths.begin(), loaded.recoveryPaths.end());
  paths.push_back(loaded.sourcePath);
  std::vector<Digest> expected;
  for (const ChecksumLine& line : loaded.checksums.setFiles) {
    expected.push_back(line.digest);
  }
  for (const ChecksumLine& line : loaded.checksums.recoveryParts) {
    expected.push_back(line.digest);
  }
  expected.push_back(loaded.checksums.source.digest);
  const std::optional<std::vector<FileState>> checked = CheckFiles(paths, expected, keepGoing);
  SetVerification verification;
  if (!checked) {
    verification.outcome = VerificationOutcome::Cancelled;
    return verification;
  }
  const std::vector<FileState>& states = *checked;
  for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
    auto& group = i < loaded.setPaths.size() ? verification.setFiles : verification.recoveryParts;
    group.push_back(CheckedFile{paths[i], states[i]});
    if (states[i] != FileState::Good) {
      ++verification.lostCount;
    }
  }
  verification.source = CheckedFile{paths.back(), states.back()};
  return verification;
}

SetCheck VerifySetOf(const std::string& anyFile, const KeepGoing& keepGoing) {
  SetCheck check;
  check.loaded = LoadChecksums(FindChecksumFile(anyFile));
  if (check.loaded.state == ChecksumFileState::Loaded) {
    check.verification = VerifySet(check.loaded, keepGoing);
  }
  return check;
}

}  // namespace kelvora
