// What the PAR2 tests share: a folder of files made of known bytes, par2cmdline run on it, and
// the library's routines run with nobody listening.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/par2/par2.h"
#include "tests/support/test_support.h"

namespace kelvora::par2::test {

using kelvora::test::MakeBytes;
using kelvora::test::ReadFile;
using kelvora::test::TempDir;
using kelvora::test::WriteFile;

inline constexpr const char* PAR2_CLIENT = "/usr/bin/par2";

[[nodiscard]] inline bool HaveClient() {
  return ::access(PAR2_CLIENT, X_OK) == 0;
}

// Runs par2cmdline's `verb` in `folder` with `arguments`, on two threads (with more its
// times on small files vary by seconds); its exit status.
[[nodiscard]] inline int RunClient(const std::string& folder, const std::string& verb,
                                   const std::string& arguments) {
  const std::string command = "cd '" + folder + "' && " + PAR2_CLIENT + " " + verb + " -t2 " +
                              arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `count` files "f0.bin" … of sizes from `sizeOf`, written in the folder; their names.
template <typename SizeOf>
std::vector<std::string> MakeFiles(const TempDir& dir, int count, SizeOf sizeOf) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    WriteFile(dir / name, MakeBytes(sizeOf(i), static_cast<std::uint32_t>(i + 7)));
    names.push_back(name);
  }
  return names;
}

inline Par2CreateResult Create(const TempDir& dir, const std::vector<std::string>& files,
                               std::optional<std::uint32_t> recovery = std::nullopt,
                               std::uint64_t sliceSize = 0) {
  Par2CreateOptions options;
  options.folder = dir.Path();
  options.files = files;
  options.setName = "set";
  options.recoveryCount = recovery;
  options.sliceSize = sliceSize;
  return CreatePar2Set(options, kelvora::test::Nobody());
}

inline Par2LoadResult Load(const std::string& path) {
  return LoadPar2Set(path, kelvora::test::Nobody());
}

// Loads, verifies and repairs the set of `path`; the repair's outcome.
inline Par2RepairOutcome LoadAndRepair(const std::string& path) {
  const Par2LoadResult loaded = Load(path);
  if (loaded.outcome != Par2LoadOutcome::Loaded) {
    ADD_FAILURE() << "load outcome " << static_cast<int>(loaded.outcome);
    return Par2RepairOutcome::ReadFailed;
  }
  const Par2VerifyResult verified = VerifyPar2Set(loaded.set, kelvora::test::Nobody());
  return RepairPar2Set(loaded.set, verified, kelvora::test::Nobody()).outcome;
}

// Changes one byte of the file at `offset`.
inline void Flip(const std::string& path, std::size_t offset) {
  std::string bytes = ReadFile(path);
  bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5A);
  WriteFile(path, bytes);
}

}  // namespace kelvora::par2::test
