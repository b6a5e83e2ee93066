// The block copy: bytes moved, one callback after each written block, failures stop it.
#include "engine/copy/copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "engine/format/partset.h"
#include "engine/fs/file_io.h"
#include "tests/support/test_support.h"

namespace kelvora {
namespace {

using test::ForEachCopyPath;
using test::MakeBytes;
using test::ReadFile;
using test::SizeOf;
using test::TempDir;
using test::Unreported;
using test::WriteFile;

// A copy's source open for reading and its target created for writing.
struct CopyEnds {
  InputFile input;
  OutputFile output;

  // The target is created only once the source has opened, so a missing source leaves no target
  // behind.
  [[nodiscard]] bool Open(const std::string& source, const std::string& target) {
    return input.Open(source) == OpenForReading::Opened && output.Create(target);
  }
};

TEST(CopyBlocks, CallsBackOnceAfterEachWrittenBlock) {
  struct Case {
    std::uint64_t byteCount;
    // The bytes written by the time of each callback, in blocks of 64000. One byte over, 64001,
    // brings a second callback, an exact 128000 brings no empty third, and a copy of zero bytes
    // still calls back once.
    std::vector<std::uint64_t> writtenAtEachBlock;
  };
  const Case cases[] = {
      {0, {0}},
      {1, {1}},
      {64000, {64000}},
      {64001, {64000, 64001}},
      {128000, {64000, 128000}},
      {200000, {64000, 128000, 192000, 200000}},
  };
  TempDir dir;
  // Longer than the largest case, 200000 bytes, so the copy has to stop at its byte count and not
  // at the end of the source.
  const std::string source = MakeBytes(300000);
  WriteFile(dir / "source", source);
  ForEachCopyPath([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.byteCount);
      CopyEnds ends;
      // Every case writes the same target and needs it empty at the start: bytes left from the
      // 200000 byte case would fail the zero byte case when the next copy path begins.
      ASSERT_TRUE(ends.Open(dir / "source", dir / "target"));
      auto& [input, output] = ends;
      std::vector<std::uint64_t> written;
      const auto onBlock = [&] {
        // Asks the file system for the size while the output is still open, so a block held back
        // in the program's memory would show up as missing.
        written.push_back(SizeOf(dir / "target"));
        return true;
      };
      // What each report tells: the bytes done before the copy and those of its blocks so far.
      struct : ProgressSink {
        void Moved(std::uint64_t done, std::uint64_t total, const std::string& file) override {
          EXPECT_EQ(total, 5000000U);
          EXPECT_EQ(file, "t");
          reported.push_back(done);
        }
        std::vector<std::uint64_t> reported;
      } sink;
      EXPECT_EQ(
          CopyBlocks(input, output, c.byteCount, CopyProgress{sink, 1000, 5000000, "t"}, onBlock),
          CopyOutcome::Copied);
      ASSERT_TRUE(output.Close());
      // Each callback follows the writing of its block; the buffered copy calls back before
      // the next block is written, the kernel copy once its run of blocks is written.
      ASSERT_EQ(written.size(), c.writtenAtEachBlock.size());
      ASSERT_EQ(sink.reported.size(), c.writtenAtEachBlock.size());
      for (std::size_t i = 0; i < written.size(); ++i) {
        // The 1000 bytes done before the copy are added to each report: a copy of 64001 bytes
        // reports 65000 and then 65001.
        EXPECT_EQ(sink.reported[i], 1000 + c.writtenAtEachBlock[i]);
        EXPECT_GE(written[i], c.writtenAtEachBlock[i]);
        if (!IsKernelCopyEnabled()) {
          EXPECT_EQ(written[i], c.writtenAtEachBlock[i]);
        }
      }
      EXPECT_EQ(ReadFile(dir / "target"), source.substr(0, c.byteCount));
    }
  });
}

TEST(CopyBlocks, CountsBlocksOfALongRun) {
  TempDir dir;
  // Twenty full blocks and a short one of 300 bytes, hence the 21 callbacks expected below.
  const std::string source = MakeBytes(20 * COPY_BLOCK_SIZE + 300);
  WriteFile(dir / "source", source);
  ForEachCopyPath([&] {
    CopyEnds ends;
    ASSERT_TRUE(ends.Open(dir / "source", dir / "target"));
    auto& [input, output] = ends;
    int blocks = 0;
    // The callback counts and always returns true, so it never stops the copy.
    EXPECT_EQ(CopyBlocks(input, output, source.size(), Unreported(), [&] { return ++blocks > 0; }),
              CopyOutcome::Copied);
    ASSERT_TRUE(output.Close());
    EXPECT_EQ(blocks, 21);
    EXPECT_EQ(ReadFile(dir / "target"), source);
  });
}

TEST(CopyBlocks, ContinuesFromTheCurrentPositions) {
  TempDir dir;
  const std::string source = MakeBytes(150000);
  WriteFile(dir / "source", source);
  ForEachCopyPath([&] {
    CopyEnds ends;
    ASSERT_TRUE(ends.Open(dir / "source", dir / "target"));
    auto& [input, output] = ends;
    ASSERT_TRUE(output.Write("head", 4));
    const auto none = [] { return true; };
    // 70000 is no multiple of the block size: this copy ends with a short block of 6000 bytes, and
    // the next one must go on from there in both files, after the 4 bytes of "head".
    EXPECT_EQ(CopyBlocks(input, output, 70000, Unreported(), none), CopyOutcome::Copied);
    EXPECT_EQ(CopyBlocks(input, output, 80000, Unreported(), none), CopyOutcome::Copied);
    ASSERT_TRUE(output.Close());
    EXPECT_EQ(ReadFile(dir / "target"), "head" + source);
  });
}

TEST(CopyBlocks, ReportsSourceThatEndsEarlyAfterWritingWhatItHad) {
  TempDir dir;
  const std::string source = MakeBytes(100000);
  WriteFile(dir / "source", source);
  ForEachCopyPath([&] {
    CopyEnds ends;
    ASSERT_TRUE(ends.Open(dir / "source", dir / "target"));
    auto& [input, output] = ends;
    int blocks = 0;
    // The source holds half of what is asked. Its first 64000 bytes make a full block with a
    // callback; the other 36000 are written too, but the copy then fails to read on and makes no
    // second call.
    EXPECT_EQ(CopyBlocks(input, output, 200000, Unreported(), [&] { return ++blocks > 0; }),
              CopyOutcome::ReadFailed);
    ASSERT_TRUE(output.Close());
    EXPECT_EQ(blocks, 1);  // only the first block was complete
    EXPECT_EQ(ReadFile(dir / "target"), source);
  });
}

TEST(CopyBlocks, ReportsFullDisk) {
  TempDir dir;
  WriteFile(dir / "source", MakeBytes(100000));
  ForEachCopyPath([&] {
    CopyEnds ends;
    // On Linux each write to /dev/full fails with ENOSPC, so the copy meets a full disk without
    // filling one. No block gets written, and so no callback is made.
    ASSERT_TRUE(ends.Open(dir / "source", "/dev/full"));
    auto& [input, output] = ends;
    int blocks = 0;
    EXPECT_EQ(CopyBlocks(input, output, 100000, Unreported(), [&] { return ++blocks > 0; }),
              CopyOutcome::WriteFailed);
    EXPECT_EQ(blocks, 0);
  });
}

// A copy stopped by its callback keeps no space set aside beyond what it wrote.
TEST(CopyBlocks, StopsAfterTheBlockWhoseCallbackSaysSoAndGivesBackItsReserve) {
  TempDir dir;
  const std::string source = MakeBytes(20 * COPY_BLOCK_SIZE);
  WriteFile(dir / "source", source);
  ForEachCopyPath([&] {
    // The source is exactly 20 blocks long, so the last value stops the copy when all its data is
    // written, and the outcome is still Cancelled.
    for (const int stopAfter : {1, 2, 5, 20}) {
      SCOPED_TRACE(stopAfter);
      CopyEnds ends;
      ASSERT_TRUE(ends.Open(dir / "source", dir / "target"));
      auto& [input, output] = ends;
      int blocks = 0;
      EXPECT_EQ(CopyBlocks(input, output, source.size(), Unreported(),
                           [&] { return ++blocks < stopAfter; }),
                CopyOutcome::Cancelled);
      EXPECT_EQ(blocks, stopAfter);
      ASSERT_TRUE(output.Close());
      const std::uint64_t size = SizeOf(dir / "target");
      // Only a lower bound, because the kernel copy may have written further blocks of its run
      // before the callback. Whatever was written must be the start of the source.
      EXPECT_GE(size, std::uint64_t{COPY_BLOCK_SIZE} * stopAfter);
      EXPECT_EQ(ReadFile(dir / "target"), source.substr(0, size));
      struct stat status {};
      ASSERT_EQ(::stat((dir / "target").c_str(), &status), 0);
      // st_blocks counts units of 512 bytes whatever the file system's own block size. Less than
      // one copy block above the file's size allows for rounding, but space still reserved for the
      // 19 blocks left after a stop at the first would exceed it.
      EXPECT_LT(static_cast<std::uint64_t>(status.st_blocks) * 512, size + COPY_BLOCK_SIZE);
    }
  });
}

}  // namespace
}  // namespace kelvora
