// Sparse sources: the split and the join leave holes as holes, write the same bytes as for a
// source without them, and report the same progress.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/copy/copy.h"
#include "engine/format/partset.h"
#include "engine/fs/file_io.h"
#include "engine/ops/checked_join.h"
#include "engine/ops/checked_split.h"
#include "engine/ops/join.h"
#include "engine/ops/piece_join.h"
#include "engine/ops/split.h"
#include "engine/ops/verify.h"
#include "tests/support/test_support.h"

namespace kelvora::test {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

// Where a sparse file holds data; every other byte is a hole.
struct DataRun {
  std::uint64_t offset;
  std::uint64_t length;
};

// A file of `size` bytes holding MakeBytes data at `runs` and holes everywhere else.
void MakeSparseFile(const std::string& path, std::uint64_t size, const std::vector<DataRun>& runs) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  std::uint32_t seed = 7;
  for (const DataRun& run : runs) {
    const std::string bytes = MakeBytes(run.length, ++seed);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(run.offset)),
              static_cast<ssize_t>(bytes.size()));
  }
  ::close(fd);
}

// The same bytes with no holes at all.
void MakeDenseCopy(const std::string& from, const std::string& to) {
  WriteFile(to, ReadFile(from));
}

std::uint64_t AllocatedBytes(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return static_cast<std::uint64_t>(status.st_blocks) * 512;
}

// The runs of a file that hold data, as the file system reports them.
std::vector<DataRun> DataRunsOf(int fd, std::uint64_t size) {
  std::vector<DataRun> runs;
  off_t at = 0;
  while (static_cast<std::uint64_t>(at) < size) {
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) {
      break;
    }
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    runs.push_back(
        DataRun{static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole - data)});
    at = hole;
  }
  return runs;
}

// True when two files hold the same bytes. A hole reads as zeros in any file, so where both
// have one nothing is read: a few gigabytes of holes are compared at once.
bool SameBytes(const std::string& a, const std::string& b) {
  const int x = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
  const int y = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  const std::uint64_t size = SizeOf(a);
  bool same = x >= 0 && y >= 0 && size == SizeOf(b);
  std::vector<DataRun> runs = same ? DataRunsOf(x, size) : std::vector<DataRun>{};
  const std::vector<DataRun> more = same ? DataRunsOf(y, size) : std::vector<DataRun>{};
  runs.insert(runs.end(), more.begin(), more.end());
  std::string bx(MiB, '\0');
  std::string by(MiB, '\0');
  for (const DataRun& run : runs) {
    for (std::uint64_t at = run.offset; same && at < std::min(size, run.offset + run.length);
         at += MiB) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(MiB, size - at));
      same = ::pread(x, bx.data(), want, static_cast<off_t>(at)) == static_cast<ssize_t>(want) &&
             ::pread(y, by.data(), want, static_cast<off_t>(at)) == static_cast<ssize_t>(want) &&
             std::memcmp(bx.data(), by.data(), want) == 0;
    }
  }
  ::close(x);
  ::close(y);
  return same;
}

// True when this machine's temporary folder keeps holes and reports them.
bool KeepsHoles(const TempDir& dir) {
  const std::string probe = dir / "probe";
  MakeSparseFile(probe, 4 * MiB, {});
  InputFile file;
  const bool holes = file.Open(probe) == OpenForReading::Opened &&
                     file.ExtentAtReadPosition().hole && AllocatedBytes(probe) == 0;
  static_cast<void>(RemoveFile(probe));
  return holes;
}

std::vector<SetFile> SetFilesOf(const std::string& head, std::int32_t partCount) {
  std::vector<SetFile> files{{head, true, SizeOf(head), std::nullopt}};
  for (std::int32_t k = 1; k < partCount; ++k) {
    const std::string path = MakeContinuationPartName(head, k);
    files.push_back(SetFile{path, true, SizeOf(path), std::nullopt});
  }
  return files;
}

void RemoveSet(const std::vector<SetFile>& files) {
  for (const SetFile& file : files) {
    EXPECT_TRUE(RemoveFile(file.path));
  }
}

std::uint64_t AllocatedBytesOfSet(const std::vector<SetFile>& files) {
  std::uint64_t total = 0;
  for (const SetFile& file : files) {
    total += AllocatedBytes(file.path);
  }
  return total;
}

struct SparseCase {
  const char* name;
  std::uint32_t size;
  std::uint32_t partSize;
  std::vector<DataRun> runs;
};

// Layouts that put a hole or a data run at every kind of boundary: the start, the end, a part's
// start and end, inside a copy block and across one.
const SparseCase SPARSE_CASES[] = {
    {"only_holes", 12 * MiB, 5 * MiB, {}},
    {"data_first_hole_last", 12 * MiB, 5 * MiB, {{0, 100000}}},
    {"hole_first_data_last", 12 * MiB, 5 * MiB, {{12 * MiB - 70000, 70000}}},
    {"data_across_parts", 12 * MiB, 5 * MiB, {{5 * MiB - 4096 - 9, 3 * MiB + 12345}}},
    {"scattered_unaligned_runs",
     12 * MiB + 4097,
     4 * MiB + 77,
     {{4097, 4096}, {64000 * 3 + 11, 200000}, {4 * MiB, 4096}, {9 * MiB + 1, 1}, {12 * MiB, 4097}}},
};

class SparseSet : public ::testing::TestWithParam<SparseCase> {};

TEST_P(SparseSet, SplitsAndJoinsToTheSameBytesAndProgressLeavingHoles) {
  const SparseCase& c = GetParam();
  TempDir dir;
  if (!KeepsHoles(dir)) {
    GTEST_SKIP() << "the temporary folder's file system keeps no holes";
  }
  MakeSparseFile(dir / "sparse.img", c.size, c.runs);
  MakeDenseCopy(dir / "sparse.img", dir / "dense.img");
  std::uint64_t dataBytes = 0;
  for (const DataRun& run : c.runs) {
    dataBytes += run.length;
  }
  const auto partCount = static_cast<std::int32_t>(CountParts(c.size, c.partSize));
  ForEachSplitOrJoinPath([&] {
    RecordingSink denseSplit;
    ASSERT_EQ(SplitFile(dir / "dense.img", dir / "dense.dlv", c.size, c.partSize, partCount,
                        denseSplit, {}, PathTaps())
                  .outcome,
              SplitOutcome::SplitDone);
    RecordingSink sparseSplit;
    ASSERT_EQ(SplitFile(dir / "sparse.img", dir / "sparse.dlv", c.size, c.partSize, partCount,
                        sparseSplit, {}, PathTaps())
                  .outcome,
              SplitOutcome::SplitDone);
    EXPECT_EQ(sparseSplit.positions, denseSplit.positions);
    const std::vector<SetFile> sparseSet = SetFilesOf(dir / "sparse.dlv", partCount);
    const std::vector<SetFile> denseSet = SetFilesOf(dir / "dense.dlv", partCount);
    for (std::size_t k = 0; k < sparseSet.size(); ++k) {
      EXPECT_TRUE(SameBytes(sparseSet[k].path, denseSet[k].path)) << sparseSet[k].path;
    }
    // Holes are found in whole file system blocks, and a run lands at another offset in its
    // part, so each run may take a few blocks more than its bytes, as may the head part's
    // header; a copy that wrote the holes would take the whole size.
    const std::uint64_t slack = (c.runs.size() * 4 + sparseSet.size()) * 4096;
    EXPECT_LE(AllocatedBytesOfSet(sparseSet), dataBytes + slack);

    RecordingSink denseJoin;
    ASSERT_EQ(JoinPartSet(dir / "dense.dlv", dir / "dense.out", denseJoin, {}, PathTaps()).outcome,
              JoinOutcome::Joined);
    RecordingSink sparseJoin;
    ASSERT_EQ(
        JoinPartSet(dir / "sparse.dlv", dir / "sparse.out", sparseJoin, {}, PathTaps()).outcome,
        JoinOutcome::Joined);
    EXPECT_EQ(sparseJoin.positions, denseJoin.positions);
    EXPECT_TRUE(SameBytes(dir / "sparse.out", dir / "sparse.img"));
    EXPECT_LE(AllocatedBytes(dir / "sparse.out"), dataBytes + (c.runs.size() * 6 + 1) * 4096);

    ASSERT_EQ(
        JoinPiecesToFile(PartSetRanges(sparseSet), dir / "pieces.out", false, Nobody()).outcome,
        JoinOutcome::Joined);
    EXPECT_TRUE(SameBytes(dir / "pieces.out", dir / "sparse.img"));
    EXPECT_LE(AllocatedBytes(dir / "pieces.out"), dataBytes + (c.runs.size() * 6 + 1) * 4096);
    for (const std::string name : {"dense.out", "sparse.out", "pieces.out"}) {
      ASSERT_TRUE(RemoveFile(dir / name));
    }
    RemoveSet(sparseSet);
    RemoveSet(denseSet);
  });
}

INSTANTIATE_TEST_SUITE_P(Layouts, SparseSet, ::testing::ValuesIn(SPARSE_CASES),
                         [](const auto& layout) { return std::string(layout.param.name); });

// Collects what it is handed.
class RecordingTap final : public BlockTap {
 public:
  void Take(const char* data, std::size_t count) override { bytes.append(data, count); }
  std::string bytes;
};

TEST(CopyBlocks, HandsTapsAHolesZerosWithoutWritingThem) {
  TempDir dir;
  if (!KeepsHoles(dir)) {
    GTEST_SKIP() << "the temporary folder's file system keeps no holes";
  }
  MakeSparseFile(dir / "source", 3 * MiB, {{MiB + 5, 70000}});
  InputFile input;
  OutputFile output;
  ASSERT_EQ(input.Open(dir / "source"), OpenForReading::Opened);
  ASSERT_TRUE(output.Create(dir / "target"));
  RecordingTap read;
  RecordingTap written;
  input.SetTap(&read);
  output.SetTap(&written);
  int blocks = 0;
  ASSERT_EQ(CopyBlocks(input, output, 3 * MiB, Unreported(), [&] { return ++blocks > 0; }),
            CopyOutcome::Copied);
  ASSERT_TRUE(output.Close());
  const std::string source = ReadFile(dir / "source");
  EXPECT_EQ(read.bytes, source);
  EXPECT_EQ(written.bytes, source);
  EXPECT_EQ(ReadFile(dir / "target"), source);
  EXPECT_EQ(blocks, static_cast<int>((3 * MiB + COPY_BLOCK_SIZE - 1) / COPY_BLOCK_SIZE));
  EXPECT_LE(AllocatedBytes(dir / "target"), 70000 + 2 * 4096);
}

TEST(CopyBlocks, WritesAHolesZerosToATargetThatCannotKeepThem) {
  TempDir dir;
  MakeSparseFile(dir / "source", 2 * MiB, {{MiB, 4096}});
  const std::string source = ReadFile(dir / "source");
  // A target opened for appending writes at its end whatever its position: a skipped hole
  // would be lost.
  WriteFile(dir / "target", "");
  InputFile input;
  ASSERT_EQ(input.Open(dir / "source"), OpenForReading::Opened);
  const int saved = ::dup(STDOUT_FILENO);
  const int appending = ::open((dir / "target").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(appending, 0);
  ASSERT_EQ(::dup2(appending, STDOUT_FILENO), STDOUT_FILENO);
  OutputFile output;
  const bool opened = output.OpenStandardOutput();
  const CopyOutcome outcome = CopyBlocks(input, output, 2 * MiB, Unreported(), [] { return true; });
  const bool closed = output.Close();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(appending);
  ASSERT_TRUE(opened);
  EXPECT_EQ(outcome, CopyOutcome::Copied);
  EXPECT_TRUE(closed);
  EXPECT_EQ(ReadFile(dir / "target"), source);
}

// A hole beyond the end of a source that was cut short meanwhile is not zeros to copy.
TEST(CopyBlocks, ReportsASparseSourceCutShortDuringTheCopy) {
  TempDir dir;
  if (!KeepsHoles(dir)) {
    GTEST_SKIP() << "the temporary folder's file system keeps no holes";
  }
  ForEachCopyPath([&] {
    MakeSparseFile(dir / "source", 4 * MiB, {{0, 4096}});
    InputFile input;
    OutputFile output;
    ASSERT_EQ(input.Open(dir / "source"), OpenForReading::Opened);
    ASSERT_TRUE(output.Create(dir / "target"));
    int blocks = 0;
    const CopyOutcome outcome = CopyBlocks(input, output, 4 * MiB, Unreported(), [&] {
      if (++blocks == 2) {
        EXPECT_EQ(::truncate((dir / "source").c_str(), static_cast<off_t>(MiB)), 0);
      }
      return true;
    });
    EXPECT_EQ(outcome, CopyOutcome::ReadFailed);
    EXPECT_LE(SizeOf(dir / "target"), MiB);
  });
}

// The largest source there is, holding 8 MiB of data: split and joined in seconds, the set and
// the joined file taking about the data's space.
TEST(SparseSet, OfTheLargestSourceSplitsAndJoinsInTheSpaceOfItsData) {
  TempDir dir;
  if (!KeepsHoles(dir)) {
    GTEST_SKIP() << "the temporary folder's file system keeps no holes";
  }
  constexpr auto SIZE = static_cast<std::uint32_t>(MAX_SOURCE_SIZE);
  constexpr std::uint32_t PART_SIZE = 42949673;
  constexpr std::int32_t PARTS = 100;
  ASSERT_EQ(CountParts(SIZE, PART_SIZE), static_cast<std::uint32_t>(PARTS));
  MakeSparseFile(
      dir / "disk.img", SIZE,
      {{0, 2 * MiB}, {PART_SIZE - MiB, 2 * MiB}, {SIZE / 2, 2 * MiB}, {SIZE - 2 * MiB, 2 * MiB}});
  RecordingSink sink;
  ASSERT_EQ(SplitFile(dir / "disk.img", dir / "disk.dlv", SIZE, PART_SIZE, PARTS, sink).outcome,
            SplitOutcome::SplitDone);
  EXPECT_LE(AllocatedBytesOfSet(SetFilesOf(dir / "disk.dlv", PARTS)), 9 * MiB);
  ASSERT_EQ(JoinPartSet(dir / "disk.dlv", dir / "disk.out", sink).outcome, JoinOutcome::Joined);
  EXPECT_LE(AllocatedBytes(dir / "disk.out"), 9 * MiB);
  EXPECT_TRUE(SameBytes(dir / "disk.out", dir / "disk.img"));
}

// The split that writes the checksum file and the join that checks it hash holes as zeros
// without reading them: the digests are those GNU sha256sum computes reading every byte.
TEST(SparseSet, SplitsAndJoinsCheckedWithTheDigestsOfEveryByte) {
  TempDir dir;
  if (!KeepsHoles(dir)) {
    GTEST_SKIP() << "the temporary folder's file system keeps no holes";
  }
  constexpr std::uint32_t SIZE = 256 * MiB - 3;
  constexpr std::uint32_t PART_SIZE = 30 * MiB + 1;
  const auto parts = static_cast<std::int32_t>(CountParts(SIZE, PART_SIZE));
  MakeSparseFile(dir / "disk.img", SIZE, {{PART_SIZE - 10, 3 * MiB}, {SIZE - 5000, 5000}});
  RecordingSink sink;
  ASSERT_EQ(SplitWithChecksums(dir / "disk.img", dir / "disk.dlv", SIZE, PART_SIZE, parts, 0, sink)
                .outcome,
            IntegrityOutcome::Written);
  EXPECT_LE(AllocatedBytesOfSet(SetFilesOf(dir / "disk.dlv", parts)), 4 * MiB);
  const std::string command =
      "cd '" + dir.Path() + "' && sha256sum --quiet -c disk.sha256 > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  const VerifiedJoinResult joined = JoinAndVerify(dir / "disk.dlv", dir / "checked.out",
                                                  LoadChecksums(dir / "disk.sha256"), sink);
  EXPECT_EQ(joined.check, JoinCheck::Verified);
  EXPECT_LE(AllocatedBytes(dir / "checked.out"), 4 * MiB);
  EXPECT_TRUE(SameBytes(dir / "checked.out", dir / "disk.img"));
}

}  // namespace
}  // namespace kelvora::test
