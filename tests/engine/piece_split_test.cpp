// Files and streams written as numbered pieces, read back by the foreign-set search.
#include "engine/ops/piece_split.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "engine/ops/piece_join.h"
#include "engine/sets/foreign_set.h"
#include "tests/support/test_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using test::FileExists;
using test::MakeBytes;
using test::Nobody;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The pieces found beside `first`, joined in order.
std::string Joined(const ForeignSet& set) {
  std::string joined;
  for (const SetFile& piece : set.pieces) {
    joined += ReadFile(piece.path);
  }
  return joined;
}

// One row of the table: a source, the size to cut it at, and the set it must make. The last size
// is what the whole pieces leave over, so 250000 bytes cut at 100000 leave 50000 for the third
// piece.
struct PieceCase {
  const char* label;
  std::size_t sourceSize;
  std::uint64_t pieceSize;
  std::uint64_t pieceCount;
  const char* lastPiece;
  std::size_t lastSize;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failure shows the label and
// not the struct's raw bytes.
void PrintTo(const PieceCase& c, std::ostream* os) {
  *os << c.label;
}

class NumberedPiecesTest : public ::testing::TestWithParam<PieceCase> {};

// Splits a file, checks the result's figures, then lets the foreign-set search find the pieces
// with nothing but a path to go on. The source stays in the same folder under the set's own base
// name, so the piece count also shows that it isn't taken for a piece.
TEST_P(NumberedPiecesTest, AreReadBackAsTheSetTheyMake) {
  const PieceCase& c = GetParam();
  TempDir dir;
  const std::string source = MakeBytes(c.sourceSize, 9);
  WriteFile(dir / "data.bin", source);
  InputFile file;
  ASSERT_EQ(file.Open(dir / "data.bin"), OpenForReading::Opened);
  FilePieceSource pieces(file);
  // Keeps the last position reported. It starts at 0, so the empty source passes whether or not a
  // report is made for it.
  struct : ProgressSink {
    void Moved(std::uint64_t done, std::uint64_t, const std::string&) override { lastDone = done; }
    std::uint64_t lastDone = 0;
  } sink;
  const std::uint64_t& lastDone = sink.lastDone;
  const PieceSplitResult result =
      WriteNumberedPieces(pieces, dir / "data.bin", c.pieceSize, false, sink, {});
  ASSERT_EQ(result.outcome, PieceSplitOutcome::Written) << result.path;
  EXPECT_EQ(result.pieceCount, c.pieceCount);
  // A short last piece counts as whole once the source has ended: in "short_last" all 3 pieces do,
  // though the third holds half a piece.
  EXPECT_EQ(result.wholePieces, c.pieceCount);
  EXPECT_EQ(result.bytesWritten, source.size());
  EXPECT_EQ(lastDone, source.size());
  // When the source ends just on a piece's end, no empty piece may follow: 200000 bytes cut at
  // 100000 must not leave a third file.
  EXPECT_FALSE(
      FileExists(dir / PieceName(NumberedPieceNaming("data.bin"), c.pieceCount + 1).value()));

  const std::optional<ForeignSet> set = FindForeignSet(dir / "data.bin.001");
  ASSERT_TRUE(set);
  ASSERT_EQ(set->problem, ForeignSetProblem::None);
  EXPECT_EQ(set->kind, ForeignSetKind::Numbered);
  EXPECT_EQ(set->rebuiltName, dir / "data.bin");
  ASSERT_EQ(set->pieces.size(), c.pieceCount);
  EXPECT_EQ(set->missingCount, 0);
  EXPECT_EQ(set->pieces.back().path, dir / c.lastPiece);
  EXPECT_EQ(set->pieces.back().size, c.lastSize);
  // Compared inside EXPECT_TRUE, so a mismatch doesn't print two strings of up to 400000 bytes.
  EXPECT_TRUE(Joined(*set) == source);
}

// An empty source still makes one piece, of 0 bytes, so there is a set to find. 192001 is three
// blocks of 64000 and one byte, so each whole piece ends on a very short block, and 400000 - 2 *
// 192001 leaves 15998. 29999 bytes cut at 3 make 9999 whole pieces and one of 2 bytes, which takes
// the number 10000.
INSTANTIATE_TEST_SUITE_P(
    Sizes, NumberedPiecesTest,
    ::testing::Values(PieceCase{"short_last", 250000, 100000, 3, "data.bin.003", 50000},
                      PieceCase{"whole_last", 200000, 100000, 2, "data.bin.002", 100000},
                      PieceCase{"one_piece", 1000, 100000, 1, "data.bin.001", 1000},
                      PieceCase{"empty_source", 0, 100000, 1, "data.bin.001", 0},
                      // Pieces larger than a block; and the widening to four and five digits.
                      PieceCase{"three_blocks_a_piece", 400000, 192001, 3, "data.bin.003", 15998},
                      PieceCase{"ten_thousand", 29999, 3, 10000, "data.bin.10000", 2}),
    [](const ::testing::TestParamInfo<PieceCase>& param) { return param.param.label; });

// 1000000 bytes cut at 300000 make three whole pieces and one of 100000. The second half stops a
// split of a file, where the block sizes are known and the exact byte count can be checked.
TEST(WriteNumberedPieces, CutsAStreamAndKeepsWhatItGaveWhenStopped) {
  TempDir dir;
  const std::string data = MakeBytes(1000000, 4);
  test::FedPipe pipe(data);
  StreamPieceSource stream(pipe.ReadEnd());
  const PieceSplitResult result =
      WriteNumberedPieces(stream, dir / "tape.tar", 300000, false, Nobody(), {});
  ASSERT_EQ(result.outcome, PieceSplitOutcome::Written);
  EXPECT_EQ(result.pieceCount, 4u);
  // Starts from the second piece: the search has to go back to the first as well as on to the
  // last.
  const std::optional<ForeignSet> set = FindForeignSet(dir / "tape.tar.002");
  ASSERT_TRUE(set);
  EXPECT_TRUE(Joined(*set) == data);

  // Stopped after its third block (the second piece's first): what was read is in the pieces, and
  // the result says where.
  TempDir stopped;
  WriteFile(stopped / "data", data);
  InputFile file;
  ASSERT_EQ(file.Open(stopped / "data"), OpenForReading::Opened);
  FilePieceSource source(file);
  int blocks = 0;
  // The callback is asked after each block and answers false the third time, by when that block is
  // already written.
  const PieceSplitResult stop = WriteNumberedPieces(source, stopped / "data", 100000, false,
                                                    Nobody(), [&] { return ++blocks < 3; });
  EXPECT_EQ(stop.outcome, PieceSplitOutcome::Cancelled);
  // A block never crosses a piece's end, so the first piece takes 64000 and then only 36000, and
  // the third block opens the second piece: 164000 bytes in all.
  EXPECT_EQ(stop.bytesWritten, 64000u + 36000u + 64000u);
  EXPECT_EQ(stop.wholePieces, 1u);
  // Counts the unfinished second piece too, unlike the whole pieces above.
  EXPECT_EQ(stop.pieceCount, 2u);
  EXPECT_EQ(ReadFile(stopped / "data.001") + ReadFile(stopped / "data.002"),
            data.substr(0, stop.bytesWritten));
}

// The first piece gets its name when the split ends, so a process killed before has left no set
// that joins; a stop or a full disk ends it, so what they keep is named as before.
TEST(WriteNumberedPieces, NamesTheFirstPieceOnlyWhenItEnds) {
  const std::string data = MakeBytes(250000, 7);
  const std::uint64_t pieceSize = 100000;
  // Five blocks: 64000 and 36000 bytes of each whole piece, then 50000 of the last; the sixth
  // stop is never asked for.
  for (int stopAt = 1; stopAt <= 6; ++stopAt) {
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(std::to_string(stopAt) + (replace ? " over an older set" : ""));
      TempDir dir;
      WriteFile(dir / "d", data);
      if (replace) {
        // Five older pieces against at most three new ones: any left over would carry on the new
        // set's numbers and be joined to it.
        for (const char* older : {"d.001", "d.002", "d.003", "d.004", "d.005"}) {
          WriteFile(dir / older, MakeBytes(pieceSize, 1));
        }
      }
      // Looks at the folder at every report, while the split is still running. Both flags stay set
      // once raised, so one bad moment is enough to fail. With an older set present, they also
      // show that its first and fifth pieces are gone before the first report.
      struct : ProgressSink {
        void Moved(std::uint64_t done, std::uint64_t, const std::string&) override {
          ++positions;
          lastDone = done;
          named = named || FileExists(*folder / "d.001");
          olderLeft = olderLeft || FileExists(*folder / "d.005");
        }
        const TempDir* folder = nullptr;
        int positions = 0;
        std::uint64_t lastDone = 0;
        bool named = false;
        bool olderLeft = false;
      } watcher;
      // Must be set before the split starts, as each report follows this pointer.
      watcher.folder = &dir;
      InputFile file;
      ASSERT_EQ(file.Open(dir / "d"), OpenForReading::Opened);
      FilePieceSource source(file);
      int asked = 0;
      const PieceSplitResult result =
          WriteNumberedPieces(source, dir / "d", pieceSize, replace, watcher,
                              [&] { return ++asked < stopAt; }, nullptr, {file.Identity()});
      EXPECT_FALSE(watcher.named);
      EXPECT_FALSE(watcher.olderLeft);
      // There is one question after each report, so stops 1 to 5 cancel and stop 6 is never
      // reached. Stop 5 counts as cancelled even though all 250000 bytes are written by then.
      EXPECT_EQ(result.outcome, stopAt <= watcher.positions ? PieceSplitOutcome::Cancelled
                                                            : PieceSplitOutcome::Written);
      EXPECT_EQ(result.bytesWritten, watcher.lastDone);
      // Rounds up, so a piece that was begun counts. Stopped at the third block, 164000 bytes give
      // 2 pieces here and 1 whole piece below. At the second, 100000 bytes give 1 and 1: the next
      // piece isn't started early.
      EXPECT_EQ(result.pieceCount, (result.bytesWritten + pieceSize - 1) / pieceSize);
      EXPECT_EQ(result.wholePieces, result.outcome == PieceSplitOutcome::Written
                                        ? result.pieceCount
                                        : result.bytesWritten / pieceSize);
      std::string kept;
      for (std::uint64_t number = 1; number <= result.pieceCount; ++number) {
        kept += ReadFile(dir / PieceName(NumberedPieceNaming("d"), number).value());
      }
      EXPECT_TRUE(kept == data.substr(0, result.bytesWritten));
      EXPECT_FALSE(
          FileExists(dir / PieceName(NumberedPieceNaming("d"), result.pieceCount + 1).value()));
      // Named with the mode of any new file, as the other pieces are.
      struct stat first {};
      struct stat second {};
      ASSERT_EQ(::stat((dir / "d.001").c_str(), &first), 0);
      if (result.pieceCount > 1) {
        ASSERT_EQ(::stat((dir / "d.002").c_str(), &second), 0);
        EXPECT_EQ(first.st_mode, second.st_mode);
      }
      // 0600 is the mode that mkstemp gives a file, and the first piece must not keep such a mode
      // when it gets its name. This expects a umask that leaves group or others some right.
      EXPECT_NE(first.st_mode & 0777, 0600u);
    }
  }
}

// A name that appears while the split runs is never replaced: the split says it made no set.
TEST(WriteNumberedPieces, NeverReplacesAFirstPieceThatAppearedMeanwhile) {
  TempDir dir;
  const std::string data = MakeBytes(250000, 8);
  WriteFile(dir / "d", data);
  struct : ProgressSink {
    void Moved(std::uint64_t, std::uint64_t, const std::string&) override {
      // By the third report the split is in its second piece and d.001 has no name yet, so this
      // creates the file instead of writing over the split's own.
      if (++positions == 3) {
        WriteFile(*folder / "d.001", "someone else's");
      }
    }
    const TempDir* folder = nullptr;
    int positions = 0;
  } intruder;
  intruder.folder = &dir;
  InputFile file;
  ASSERT_EQ(file.Open(dir / "d"), OpenForReading::Opened);
  FilePieceSource source(file);
  const PieceSplitResult result = WriteNumberedPieces(source, dir / "d", 100000, true, intruder, {},
                                                      nullptr, {file.Identity()});
  // Replacing was allowed in this call, but that covers only what stood there at the start.
  // Without its first piece the rest is no set, so no piece counts as whole.
  EXPECT_EQ(result.outcome, PieceSplitOutcome::PieceNotCreated);
  EXPECT_EQ(result.path, dir / "d.001");
  EXPECT_EQ(result.error, EEXIST);
  EXPECT_EQ(result.wholePieces, 0u);
  EXPECT_EQ(ReadFile(dir / "d.001"), "someone else's");
}

TEST(WriteNumberedPieces, ReplacesNothingUnlessAllowedAndReportsAFullDisk) {
  TempDir dir;
  const std::string data = MakeBytes(50000, 2);
  WriteFile(dir / "d", data);
  WriteFile(dir / "d.001", "kept");
  // The order matters: the refused pass must leave "kept" in place, so that the second pass has
  // something to replace.
  for (const bool replace : {false, true}) {
    InputFile file;
    ASSERT_EQ(file.Open(dir / "d"), OpenForReading::Opened);
    FilePieceSource source(file);
    const PieceSplitResult result =
        WriteNumberedPieces(source, dir / "d", 30000, replace, Nobody(), {});
    if (!replace) {
      EXPECT_EQ(result.outcome, PieceSplitOutcome::PieceExists);
      EXPECT_EQ(result.path, dir / "d.001");
      EXPECT_EQ(result.pieceCount, 0u);
      EXPECT_EQ(ReadFile(dir / "d.001"), "kept");
      // The refusal comes before any piece is made, not when the split reaches the name that is
      // taken.
      EXPECT_FALSE(FileExists(dir / "d.002"));
    } else {
      EXPECT_EQ(result.outcome, PieceSplitOutcome::Written);
      EXPECT_EQ(ReadFile(dir / "d.001") + ReadFile(dir / "d.002"), data);
    }
  }

  test::TinyFileSystem tiny(dir, 150);
  // A skip ends the test here; the checks above have already run.
  if (!tiny.Mounted()) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  const std::string big = MakeBytes(400000, 6);
  WriteFile(dir / "big", big);
  InputFile file;
  ASSERT_EQ(file.Open(dir / "big"), OpenForReading::Opened);
  FilePieceSource source(file);
  const PieceSplitResult full =
      WriteNumberedPieces(source, tiny.Path() + "/big", 64000, false, Nobody(), {});
  // The source lies outside the small file system, so only the pieces fill it. The path and the
  // piece count both point to the piece that was being written when the space ran out.
  EXPECT_EQ(full.outcome, PieceSplitOutcome::WriteFailed);
  EXPECT_EQ(full.error, ENOSPC);
  EXPECT_GT(full.wholePieces, 0u);
  EXPECT_EQ(full.path,
            tiny.Path() + "/" + PieceName(NumberedPieceNaming("big"), full.pieceCount).value());
  std::string whole;
  // Reads only the whole pieces, each of exactly 64000 bytes. How much the last one holds depends
  // on where the disk filled up, so it isn't compared.
  for (std::uint64_t number = 1; number <= full.wholePieces; ++number) {
    whole += ReadFile(tiny.Path() + "/" + PieceName(NumberedPieceNaming("big"), number).value());
  }
  EXPECT_TRUE(whole == big.substr(0, whole.size()));
  EXPECT_EQ(whole.size(), full.wholePieces * 64000u);
}

// A stream cut into pieces as a pipe gives it: its pages moved into the pieces (splice) and, with
// the kernel copy off or a tap on the pieces, read and written; the writer's calls of odd sizes,
// the stream ending inside a piece, on a piece's end, or before anything.
struct StreamCase {
  const char* label;
  std::size_t size;
  std::size_t writeSize;
  std::uint64_t pieceSize;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.label;
}

class StreamPiecesTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamPiecesTest, HoldWhatThePipeGave) {
  const StreamCase& c = GetParam();
  const std::string data = MakeBytes(c.size, 11);
  // Rounds up, with at least one piece for the empty stream: 1000000 bytes at 300000 give 4, and
  // 900000 give exactly 3.
  const std::uint64_t count = std::max<std::uint64_t>(1, (c.size + c.pieceSize - 1) / c.pieceSize);
  // Gathers what the split hands over on the way, to show that a tap sees every byte once and in
  // order.
  struct Tap : BlockTap {
    void Take(const char* bytes, std::size_t n) override { seen.append(bytes, n); }
    std::string seen;
  };
  // A failed ASSERT returns from this lambda and not from the test itself.
  test::ForEachCopyPath([&] {
    for (const bool tapped : {false, true}) {
      SCOPED_TRACE(tapped ? "tapped" : "untapped");
      TempDir dir;
      test::FedPipe pipe(data, c.writeSize);
      StreamPieceSource stream(pipe.ReadEnd());
      struct : ProgressSink {
        void Moved(std::uint64_t done, std::uint64_t, const std::string&) override {
          backwards = backwards || done < last;
          last = done;
        }
        std::uint64_t last = 0;
        bool backwards = false;
      } sink;
      Tap tap;
      const PieceSplitResult result = WriteNumberedPieces(stream, dir / "s.bin", c.pieceSize, false,
                                                          sink, {}, tapped ? &tap : nullptr);
      ASSERT_EQ(result.outcome, PieceSplitOutcome::Written) << result.path;
      EXPECT_EQ(result.pieceCount, count);
      EXPECT_EQ(result.wholePieces, count);
      EXPECT_EQ(result.bytesWritten, c.size);
      EXPECT_EQ(sink.last, c.size);
      EXPECT_FALSE(sink.backwards);
      if (tapped) {
        EXPECT_TRUE(tap.seen == data);
      }
      const std::optional<ForeignSet> set = FindForeignSet(dir / "s.bin.001");
      ASSERT_TRUE(set);
      ASSERT_EQ(set->pieces.size(), count);
      for (std::uint64_t k = 0; k < count; ++k) {
        // The last piece holds the remainder: for 1000000 bytes, k = 3 gives 100000. As k stays
        // below the count, the subtraction can't wrap below zero, not even for the empty stream.
        EXPECT_EQ(set->pieces[k].size,
                  std::min<std::uint64_t>(c.pieceSize, c.size - k * c.pieceSize))
            << k;
      }
      EXPECT_TRUE(Joined(*set) == data);
    }
  });
}

// With pieces of 999 bytes, one write of 65537 spans more than 65 of them, and 100003 bytes make
// 101 pieces, the last of 103. Cut at 2500000, the longest stream makes one full piece and one of
// 500001.
INSTANTIATE_TEST_SUITE_P(
    Pipes, StreamPiecesTest,
    ::testing::Values(StreamCase{"ends_inside_a_piece", 1000000, 7919, 300000},
                      StreamCase{"ends_on_a_piece_end", 900000, 4093, 300000},
                      StreamCase{"pieces_shorter_than_a_write", 100003, 65537, 999},
                      // Longer than the buffer a read fills.
                      StreamCase{"pieces_longer_than_the_buffer", 3000001, 131071, 2500000},
                      StreamCase{"one_byte_writes", 5000, 1, 1024},
                      StreamCase{"empty", 0, 1, 1000}),
    [](const ::testing::TestParamInfo<StreamCase>& param) { return param.param.label; });

// Stopped after its third report, a stream split holds in its pieces exactly what it reported.
TEST(WriteNumberedPieces, StoppedStreamHoldsWhatItReported) {
  const std::string data = MakeBytes(2000000, 12);
  test::ForEachCopyPath([&] {
    TempDir dir;
    test::FedPipe pipe(data, 30011);
    StreamPieceSource stream(pipe.ReadEnd());
    struct : ProgressSink {
      void Moved(std::uint64_t done, std::uint64_t, const std::string&) override { last = done; }
      std::uint64_t last = 0;
    } sink;
    int reports = 0;
    // No byte count is fixed here, since how much a pipe gives at a time can vary. The result is
    // held against the last report and the files instead.
    const PieceSplitResult result =
        WriteNumberedPieces(stream, dir / "s", 500000, false, sink, [&] { return ++reports < 3; });
    EXPECT_EQ(result.outcome, PieceSplitOutcome::Cancelled);
    EXPECT_EQ(result.bytesWritten, sink.last);
    std::string joined;
    for (std::uint64_t k = 1; k <= result.pieceCount; ++k) {
      joined += ReadFile(dir / PieceName(NumberedPieceNaming("s"), k).value());
    }
    EXPECT_TRUE(joined == data.substr(0, result.bytesWritten));
    // Drains the pipe so that its writer ends.
    char rest[65536];
    // A read gives 0 only when the pipe is empty and its write end is closed; until then a writer
    // could stay blocked on a full pipe.
    while (::read(pipe.ReadEnd(), rest, sizeof rest) > 0) {
    }
  });
}

}  // namespace
}  // namespace kelvora
