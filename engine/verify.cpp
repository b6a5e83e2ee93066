/*
 * Compares the files of a set with the digests its checksum file lists. VerifySetOf loads that
 * file, VerifySet lines up paths and digests, and CheckFiles hashes them and gives one state per
 * path. Everything is matched by index, so both lists must keep the same order.
 */
#include "engine/verify.h"

namespace kelvora {

std::optional<std::vector<FileState>> CheckFiles(const std::vector<std::string>& paths,
                                                 const std::vector<Digest>& expected,
                                                 const KeepGoing& keepGoing) {
  const std::optional<std::vector<FileHash>> hashes = HashFiles(paths, keepGoing);
  if (!hashes) {
    return std::nullopt;
  }
  std::vector<FileState> states;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const FileHash& hash = (*hashes)[i];
    // A file that is there but could not be hashed counts as Damaged, just like one with the wrong
    // digest.
    states.push_back(hash.outcome == FileHashOutcome::Missing ? FileState::Missing
                     : hash.outcome == FileHashOutcome::Hashed && hash.digest == expected[i]
                         ? FileState::Good
                         : FileState::Damaged);
  }
  return states;
}

SetVerification VerifySet(const LoadedChecksums& loaded, const KeepGoing& keepGoing) {
  // The order is set files, recovery parts, then the source; the digests below must follow it.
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
  // The bound leaves out the source, which never adds to lostCount. With 3 set files and 2
  // recovery parts, indexes 0 to 2 are set files, 3 and 4 recovery parts, and 5 the source.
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
  // When nothing was loaded the verification keeps its defaults, whose lostCount of 0 reads as a
  // whole set, so callers must look at loaded.state first.
  if (check.loaded.state == ChecksumFileState::Loaded) {
    check.verification = VerifySet(check.loaded, keepGoing);
  }
  return check;
}

}  // namespace kelvora
