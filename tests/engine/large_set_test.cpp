// Sets too large for a part set, in numbered pieces: a sparse source over 4 GiB cut into fat32
// pieces, checked by sha256sum and rebuilt by cat and by the join. Slow on a busy machine, so
// run on their own with a longer time limit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/ops/join_set.h"
#include "engine/ops/piece_set.h"
#include "tests/support/test_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using test::MakeBytes;
using test::Nobody;
using test::TempDir;
using test::WriteFile;

constexpr std::uint64_t GIB = 1024ULL * 1024 * 1024;

// Runs `command` in `dir` through the shell; true when it exits 0.
bool RunIn(const std::string& dir, const std::string& command) {
  return std::system(("cd '" + dir + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

PieceSetResult SplitFile(const std::string& path, std::uint64_t pieceSize) {
  InputFile file;
  EXPECT_EQ(file.Open(path), OpenForReading::Opened);
  FilePieceSource source(file);
  return SplitIntoPieces(source, path, pieceSize, {}, Nobody(), {}, {file.Identity()});
}

// A source of more than 4 GiB with a few megabytes of data spread across it, as a virtual
// disk's image is: cut into fat32 pieces, whose holes stay holes.
TEST(PieceSet, ASparseSourceOverFourGibibytesInFat32Pieces) {
  TempDir dir;
  const std::uint64_t size = 4 * GIB + GIB / 2;
  {
    const std::string path = dir / "disk.img";
    WriteFile(path, "");
    fs::resize_file(path, size);
    FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    for (std::uint64_t at = 0; at < size; at += size / 9) {
      const std::string block = MakeBytes(100000, static_cast<std::uint32_t>(at / 1000));
      ASSERT_EQ(::fseeko(file, static_cast<off_t>(at), SEEK_SET), 0);
      ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), file), block.size());
    }
    ASSERT_EQ(std::fclose(file), 0);
  }
  const PieceSetResult split = SplitFile(dir / "disk.img", *SizePresetBytes("fat32"));
  ASSERT_EQ(split.outcome, PieceSetOutcome::Written) << split.path;
  EXPECT_EQ(split.pieces.pieceCount, 2u);
  EXPECT_EQ(test::SizeOf(dir / "disk.img.001"), 4294967295ULL);
  struct stat status {};
  ASSERT_EQ(::stat((dir / "disk.img.001").c_str(), &status), 0);
  EXPECT_LT(status.st_blocks * 512, 64LL * 1024 * 1024);

  // Rebuilt by cat, and by the join (which checks every piece against the checksum file first),
  // each checked against the source's line of the checksum file.
  EXPECT_TRUE(RunIn(dir.Path(),
                    "test \"$(cat disk.img.001 disk.img.002 | sha256sum | cut -c1-64)\" = "
                    "\"$(grep '^[0-9a-f]*  disk.img$' disk.img.sha256 | cut -c1-64)\""));
  fs::rename(dir / "disk.img", dir / "original.img");
  ProgressSink progress;
  const SetJoinResult joined = JoinSet(dir / "disk.img.002", JoinOptions{}, progress);
  ASSERT_EQ(joined.outcome, JoinOutcome::Joined);
  EXPECT_EQ(joined.outputPath, dir / "disk.img");
  EXPECT_TRUE(RunIn(dir.Path(), "grep '^[0-9a-f]*  disk.img$' disk.img.sha256 | sha256sum -c"));
}

}  // namespace
}  // namespace kelvora
