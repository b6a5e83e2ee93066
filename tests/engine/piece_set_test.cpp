// The choice between a part set and numbered pieces, and numbered pieces with their checksum
// file and recovery parts: checked by sha256sum, rebuilt by cat and by the join, verified and
// repaired as a part set is.
#include "engine/ops/piece_set.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/format/partset.h"
#include "engine/integrity/checksum_load.h"
#include "engine/ops/join_set.h"
#include "engine/ops/repair.h"
#include "engine/ops/verify.h"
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

// The ULL on the first factor keeps the whole product, and multiples such as 5 * GIB, in 64 bits.
constexpr std::uint64_t GIB = 1024ULL * 1024 * 1024;

// A `sourceSize` of nullopt stands for a stream, whose length is not known before it ends. The
// label becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct LayoutCase {
  const char* label;
  LayoutRequest request;
  std::optional<std::uint64_t> sourceSize;
  std::uint64_t pieceSize;
  SetLayout layout;
};

// GoogleTest finds this by the argument's type and prints the label; without it a failure would
// show the struct's raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.label;
}

class SetLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// A fitting request falls back to numbered pieces when a part set cannot hold the source; a
// request that insists on a part set gets the reason for the refusal instead.
TEST_P(SetLayoutTest, IsAPartSetWhereOneHoldsTheSource) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(ChooseSetLayout(c.request, c.sourceSize, c.pieceSize), c.layout);
}

// The limits are tested from both sides, by size and by number of files. Of the insisted cases, 5
// GiB in parts of 1 GiB needs few files and fails by size, while 1000000 bytes in parts of 4096
// need 245 files and fail by count. `pieces_asked` has the numbers of `small`, so only the request
// can make the difference.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetLayoutTest,
    ::testing::Values(
        LayoutCase{"small", LayoutRequest::Fitting, 1000000, 102400, SetLayout::PartSet},
        LayoutCase{"largest_part_set", LayoutRequest::Fitting, MAX_SOURCE_SIZE, GIB,
                   SetLayout::PartSet},
        LayoutCase{"one_byte_more", LayoutRequest::Fitting, MAX_SOURCE_SIZE + 1, GIB,
                   SetLayout::NumberedPieces},
        LayoutCase{"hundred_files", LayoutRequest::Fitting, 100 * 4096 - SET_HEADER_SIZE, 4096,
                   SetLayout::PartSet},
        LayoutCase{"hundred_and_one", LayoutRequest::Fitting, 100 * 4096 - SET_HEADER_SIZE + 1,
                   4096, SetLayout::NumberedPieces},
        LayoutCase{"stream", LayoutRequest::Fitting, std::nullopt, 4096, SetLayout::NumberedPieces},
        LayoutCase{"pieces_asked", LayoutRequest::Pieces, 1000000, 102400,
                   SetLayout::NumberedPieces},
        LayoutCase{"insisted_too_large", LayoutRequest::PartSet, 5 * GIB, GIB, SetLayout::TooLarge},
        LayoutCase{"insisted_too_many", LayoutRequest::PartSet, 1000000, 4096,
                   SetLayout::TooManyParts},
        LayoutCase{"insisted_stream", LayoutRequest::PartSet, std::nullopt, 4096,
                   SetLayout::TooLarge}),
    [](const ::testing::TestParamInfo<LayoutCase>& param) { return param.param.label; });

TEST(SizePresets, AreTheMediasLimitsInAnyCase) {
  // 4294967295 is 2^32 - 1, the largest size a file on FAT32 can have; 4 GiB itself would be one
  // byte too many.
  EXPECT_EQ(SizePresetBytes("fat32"), 4294967295ULL);
  EXPECT_EQ(SizePresetBytes("FAT32"), 4294967295ULL);
  EXPECT_EQ(SizePresetBytes("cd"), 700ULL * 1024 * 1024);
  EXPECT_EQ(SizePresetBytes("dvd"), 4700372992ULL);
  // An unknown name gives an empty optional. The whole name must match: neither a beginning of a
  // preset nor a preset with something after it counts.
  EXPECT_FALSE(SizePresetBytes("fat"));
  EXPECT_FALSE(SizePresetBytes("fat32x"));
  EXPECT_FALSE(SizePresetBytes(""));
}

// Runs `command` in `dir` through the shell; true when it exits 0.
bool RunIn(const std::string& dir, const std::string& command) {
  // std::system returns a wait status, which is 0 only when the shell exits normally with 0, so a
  // failed `cd` or an absent tool also counts as false. The single quotes keep a path with spaces
  // in one piece.
  return std::system(("cd '" + dir + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// Opening is checked with EXPECT because the ASSERT macros return without a value and so cannot
// stand in a function that returns one. `file` is declared before `source`, so it outlives the
// source built on it.
PieceSetResult SplitFile(const std::string& path, std::uint64_t pieceSize,
                         const PieceSetOptions& options = {}) {
  InputFile file;
  EXPECT_EQ(file.Open(path), OpenForReading::Opened);
  FilePieceSource source(file);
  return SplitIntoPieces(source, path, pieceSize, options, Nobody(), {}, {file.Identity()});
}

// `anyFile` may be any file of the set, not just the first. Naming the output lets a test keep the
// split's source in place and see whether a refused join left a file behind.
SetJoinResult Join(const std::string& anyFile, const std::string& output) {
  ProgressSink progress;
  JoinOptions options;
  options.outputPath = output;
  return JoinSet(anyFile, options, progress);
}

// `pieceCount` is the source size divided by the piece size, rounded up, but at least one: an
// empty source still gives one piece.
struct RoundTripCase {
  const char* label;
  std::size_t sourceSize;
  std::uint64_t pieceSize;
  std::uint64_t pieceCount;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.label;
}

class PieceSetRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PieceSetRoundTrip, IsCheckedBySha256sumAndRebuiltByCatAndByTheJoin) {
  const RoundTripCase& c = GetParam();
  TempDir dir;
  const std::string data = MakeBytes(c.sourceSize, 5);
  WriteFile(dir / "backup.tar", data);
  const PieceSetResult split = SplitFile(dir / "backup.tar", c.pieceSize);
  ASSERT_EQ(split.outcome, PieceSetOutcome::Written) << split.path;
  EXPECT_EQ(split.pieces.pieceCount, c.pieceCount);
  EXPECT_EQ(split.checksumPath, dir / "backup.tar.sha256");

  // The source is still in place here, so its own line in the checksum file is checked along with
  // the pieces.
  EXPECT_TRUE(RunIn(dir.Path(), "sha256sum -c --quiet backup.tar.sha256"));
  // `ls -v` sorts by number: ten thousand pieces need more than three digits, and in plain text
  // order .1000 would come before .101. The pattern's digit keeps the .sha256 file out of the
  // list.
  EXPECT_TRUE(
      RunIn(dir.Path(), "cat $(ls -v backup.tar.[0-9]*) > by-cat && cmp by-cat backup.tar"));

  // For the empty source there is no piece .002, so the set must be found from the name even where
  // no such file exists.
  const SetCheck check = VerifySetOf(dir / "backup.tar.002");
  ASSERT_EQ(check.loaded.state, ChecksumFileState::Loaded);
  EXPECT_TRUE(check.loaded.checksums.numberedPieces);
  EXPECT_EQ(check.verification.setFiles.size(), c.pieceCount);
  EXPECT_TRUE(check.verification.SetIsWhole());
  EXPECT_EQ(check.verification.source.state, FileState::Good);

  // With no output path given, the join takes the name from the piece, `backup.tar.001` giving
  // `backup.tar`. The source has to move away first, or the comparison at the end could be reading
  // the source itself.
  fs::rename(dir / "backup.tar", dir / "original");
  ProgressSink progress;
  const SetJoinResult joined = JoinSet(dir / "backup.tar.001", JoinOptions{}, progress);
  ASSERT_EQ(joined.outcome, JoinOutcome::Joined) << joined.path;
  EXPECT_EQ(joined.outputPath, dir / "backup.tar");
  EXPECT_EQ(joined.checksumPath, dir / "backup.tar.sha256");
  // Compared inside EXPECT_TRUE so that a failure does not print up to a megabyte of data.
  EXPECT_TRUE(ReadFile(dir / "backup.tar") == data);
}

// 250000 bytes in pieces of 100000 end in a short third piece, while 1030000 in pieces of 10000
// fill all 103. The last two cases go past the hundred files a part set can hold.
INSTANTIATE_TEST_SUITE_P(Sizes, PieceSetRoundTrip,
                         ::testing::Values(RoundTripCase{"three", 250000, 100000, 3},
                                           RoundTripCase{"empty", 0, 100000, 1},
                                           RoundTripCase{"hundred_and_three", 1030000, 10000, 103},
                                           RoundTripCase{"ten_thousand", 1000000, 100, 10000}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& param) {
                           return param.param.label;
                         });

// The length is an exact multiple of the piece size, so when the third piece is full the split
// cannot yet know that the stream has ended. It must find that out without leaving an empty fourth
// piece.
TEST(PieceSet, AStreamIsHashedAsItPasses) {
  TempDir dir;
  const std::string data = MakeBytes(3000000, 8);
  test::FedPipe pipe(data, 5000);
  StreamPieceSource stream(pipe.ReadEnd());
  const PieceSetResult split = SplitIntoPieces(stream, dir / "tape.tar", 1000000, {}, Nobody(), {});
  ASSERT_EQ(split.outcome, PieceSetOutcome::Written);
  EXPECT_EQ(split.pieces.pieceCount, 3u);
  EXPECT_EQ(split.pieces.bytesWritten, data.size());
  EXPECT_FALSE(FileExists(dir / "tape.tar.004"));
  // --ignore-missing lets a listed name without a file pass: the data came from a pipe, so no
  // `tape.tar` exists here.
  EXPECT_TRUE(RunIn(dir.Path(), "sha256sum -c --ignore-missing --quiet tape.tar.sha256"));
  const SetJoinResult joined = Join(dir / "tape.tar.003", dir / "out");
  ASSERT_EQ(joined.outcome, JoinOutcome::Joined);
  EXPECT_TRUE(ReadFile(dir / "out") == data);
}

// One set of three pieces (20000, 20000 and 10000 bytes) goes through three kinds of loss in turn.
// Each must give its own outcome, and the output must not appear for a damaged or a missing piece.
TEST(PieceSet, ADamagedOrMissingPieceIsNamedAndNotJoined) {
  TempDir dir;
  WriteFile(dir / "a.bin", MakeBytes(50000, 3));
  ASSERT_EQ(SplitFile(dir / "a.bin", 20000).outcome, PieceSetOutcome::Written);
  const std::string good = ReadFile(dir / "a.bin.002");
  std::string bad = good;
  // Flipping one bit leaves the size as it was, so only the piece's hash can show the damage.
  bad[100] = static_cast<char>(bad[100] ^ 1);
  WriteFile(dir / "a.bin.002", bad);

  const SetCheck check = VerifySetOf(dir / "a.bin.sha256");
  ASSERT_EQ(check.loaded.state, ChecksumFileState::Loaded);
  // `setFiles` counts from zero, so index 1 is piece .002.
  EXPECT_EQ(check.verification.setFiles[1].state, FileState::Damaged);
  EXPECT_EQ(check.verification.lostCount, 1);
  SetJoinResult joined = Join(dir / "a.bin.001", dir / "out");
  EXPECT_EQ(joined.outcome, JoinOutcome::PartDamaged);
  EXPECT_EQ(joined.path, dir / "a.bin.002");
  EXPECT_FALSE(FileExists(dir / "out"));

  // The last piece gone: the pieces left look whole, but the checksum file knows better.
  WriteFile(dir / "a.bin.002", good);
  fs::remove(dir / "a.bin.003");
  joined = Join(dir / "a.bin.001", dir / "out");
  EXPECT_EQ(joined.outcome, JoinOutcome::PartsMissing);
  EXPECT_EQ(joined.missingCount, 1);
  EXPECT_FALSE(FileExists(dir / "out"));

  // A checksum file that cannot be read as one is refused, not skipped.
  std::string text = ReadFile(dir / "a.bin.sha256");
  // 'X' is not a hexadecimal digit. Piece .003 is still gone at this point, so the outcome also
  // shows that an unreadable checksum file is reported ahead of a missing piece.
  text[3] = 'X';
  WriteFile(dir / "a.bin.sha256", text);
  joined = Join(dir / "a.bin.001", dir / "out");
  EXPECT_EQ(joined.outcome, JoinOutcome::ChecksumFileDamaged);
}

// The bytes this process has read through the system so far (/proc/self/io's rchar).
std::uint64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  // Each line holds a name with its colon and a number, so the two extractions walk the file pair
  // by pair. The rchar count includes reads served from the page cache, so pieces written a moment
  // ago are counted too.
  while (io >> key >> value) {
    if (key == "rchar:") {
      return value;
    }
  }
  return 0;
}

// Output and damage vary independently, because a file can be withheld after a bad piece but bytes
// sent to standard output cannot.
struct CheckedJoinCase {
  const char* label;
  bool toStandardOutput;
  bool damaged;
};

void PrintTo(const CheckedJoinCase& c, std::ostream* os) {
  *os << c.label;
}

class CheckedPieceJoin : public ::testing::TestWithParam<CheckedJoinCase> {};

// The checked join reads each piece once, checking it as it is copied: a damaged piece is named
// and keeps a file from being put in place; on standard output, which cannot be taken back, every
// byte has passed when it is named.
TEST_P(CheckedPieceJoin, ReadsEachPieceOnceAndNamesADamagedOne) {
  const CheckedJoinCase& c = GetParam();
  constexpr std::size_t SIZE = 3 * 400000;
  TempDir dir;
  std::string data = MakeBytes(SIZE, 6);
  WriteFile(dir / "a.bin", data);
  ASSERT_EQ(SplitFile(dir / "a.bin", 400000).outcome, PieceSetOutcome::Written);
  fs::remove(dir / "a.bin");
  if (c.damaged) {
    // Offset 400100 is byte 100 of the second piece. `data` itself is changed, not a copy, so the
    // comparison at the end expects the damaged byte on standard output.
    data[400000 + 100] = static_cast<char>(data[400000 + 100] ^ 1);
    WriteFile(dir / "a.bin.002", data.substr(400000, 400000));
  }

  JoinOptions options;
  options.outputPath = dir / "out";
  options.toStandardOutput = c.toStandardOutput;
  ProgressSink progress;
  // The join writes to the process's own standard output, so descriptor 1 is pointed at a file and
  // put back afterwards. No check stands between the join and the restoring, since a failure
  // message would land in the file compared below.
  const int saved = ::dup(STDOUT_FILENO);
  const int target = ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(target, 0);
  ASSERT_EQ(::dup2(target, STDOUT_FILENO), STDOUT_FILENO);
  // Taken right before the join so that the setup's reads do not count. SIZE is 1200000, so the
  // limit is 1500000 bytes, while reading the pieces twice would take 2400000.
  const std::uint64_t before = BytesReadSoFar();
  const SetJoinResult joined = JoinSet(dir / "a.bin.001", options, progress);
  const std::uint64_t read = BytesReadSoFar() - before;
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(target);

  // One pass: the pieces, the checksum file and the look at the set; two would be twice SIZE.
  EXPECT_LT(read, SIZE + SIZE / 4);
  if (c.damaged) {
    EXPECT_EQ(joined.outcome, JoinOutcome::PartDamaged);
    EXPECT_EQ(joined.path, dir / "a.bin.002");
    EXPECT_FALSE(FileExists(dir / "out"));
  } else {
    EXPECT_EQ(joined.outcome, JoinOutcome::Joined) << joined.path;
  }
  // Only a damaged join to a file leaves nothing to compare; the other three cases must have
  // passed on every byte.
  if (c.toStandardOutput || !c.damaged) {
    EXPECT_TRUE(ReadFile(dir / (c.toStandardOutput ? "stdout" : "out")) == data);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, CheckedPieceJoin,
                         ::testing::Values(CheckedJoinCase{"file_whole", false, false},
                                           CheckedJoinCase{"file_damaged", false, true},
                                           CheckedJoinCase{"standard_output_whole", true, false},
                                           CheckedJoinCase{"standard_output_damaged", true, true}),
                         [](const ::testing::TestParamInfo<CheckedJoinCase>& param) {
                           return param.param.label;
                         });

// 250000 bytes in pieces of 30000 make nine, the last of 10000 bytes. With two recovery parts, two
// lost files are the most that can be rebuilt, and the test loses exactly two: one deleted and one
// overwritten with five bytes.
TEST(PieceSet, RecoveryPartsRebuildLostPiecesUpTo10000Files) {
  TempDir dir;
  const std::string data = MakeBytes(250000, 4);
  WriteFile(dir / "r.img", data);
  PieceSetOptions options;
  options.recoveryCount = 2;
  const PieceSetResult split = SplitFile(dir / "r.img", 30000, options);
  ASSERT_EQ(split.outcome, PieceSetOutcome::Written);
  ASSERT_EQ(split.recoveryPaths.size(), 2u);
  EXPECT_EQ(split.recoveryPaths[1], dir / "r.img.r02");
  EXPECT_TRUE(RunIn(dir.Path(), "sha256sum -c --quiet r.img.sha256"));

  fs::remove(dir / "r.img.001");
  WriteFile(dir / "r.img.009", "short");
  // The repair starts from an undamaged piece and has to find the two lost ones through the set.
  const SetRepair repaired = RepairSetOf(dir / "r.img.002");
  ASSERT_EQ(repaired.repair.outcome, RepairOutcome::Repaired);
  EXPECT_TRUE(RunIn(dir.Path(), "sha256sum -c --quiet r.img.sha256"));

  // More files than the code can serve: the pieces and their checksum file, no recovery part.
  TempDir many;
  WriteFile(many / "m", MakeBytes(10001, 6));
  // Pieces of one byte give 10001 files, one over the limit. The outcome is not Written, yet the
  // pieces and their checksum file are complete, so a caller must not take it to mean that nothing
  // was made.
  const PieceSetResult tooMany = SplitFile(many / "m", 1, options);
  EXPECT_EQ(tooMany.outcome, PieceSetOutcome::RecoveryTooLarge);
  EXPECT_EQ(tooMany.pieces.pieceCount, 10001u);
  EXPECT_FALSE(FileExists(many / "m.r01"));
  EXPECT_TRUE(RunIn(many.Path(), "sha256sum -c --quiet m.sha256"));
  EXPECT_TRUE(RecoveryFits(253, 2, 100));
  // The limit of 10000 applies to the pieces without their recovery parts: 10000 with 1000 more
  // fit, while 10001 with only 2 do not. The last case is refused for its piece size, with just
  // three pieces.
  EXPECT_TRUE(RecoveryFits(10000, 1000, 100));
  EXPECT_FALSE(RecoveryFits(10001, 2, 100));
  EXPECT_FALSE(RecoveryFits(3, 1, 5ULL * GIB));
}

// Each flag changes what may lie in the folder at the moment of the kill. `unnamed` matters
// because a file with no name vanishes with its process, while a temporary name stays behind for
// the next split to clear.
struct KillCase {
  const char* label;
  bool stream;        // standard input rather than a file
  bool checked;       // with the checksum file
  bool overOlderSet;  // replacing a longer set of the same name, with its checksum file
  bool unnamed;       // the first piece as a file with no name, or under a temporary name
};

void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.label;
}

class KilledPieceSplit : public ::testing::TestWithParam<KillCase> {};

// 250000 bytes in pieces of 100000: two blocks for each whole piece and one for the last, so
// the fifth position is the last block written.
constexpr std::size_t KILL_SOURCE_SIZE = 250000;
constexpr std::uint64_t KILL_PIECE_SIZE = 100000;
constexpr int KILL_POSITIONS = 5;

// For each position a child process runs the split and is killed there; the parent then inspects
// the folder, tries to join what is left and splits again. The folder is new each time, so no
// position sees the remains of another.
TEST_P(KilledPieceSplit, LeavesNothingThatJoins) {
  const KillCase& c = GetParam();
  const std::string data = MakeBytes(KILL_SOURCE_SIZE, 12);
  // A split that reports fewer positions than `killAt` runs to its end and exits with 0, which
  // fails the expectation of SIGKILL. KILL_POSITIONS must therefore match the blocks really
  // reported.
  for (int killAt = 1; killAt <= KILL_POSITIONS; ++killAt) {
    SCOPED_TRACE(killAt);
    TempDir dir;
    WriteFile(dir / "d", data);
    PieceSetOptions options;
    options.writeChecksums = c.checked;
    options.replace = c.overOlderSet;
    if (c.overOlderSet) {
      // The older set is cut from a source of its own and then renamed, so that `d` keeps the data
      // under test. Its five pieces outnumber the three of the new split. fs::rename throws if a
      // file is absent, so the case cannot run without the older set.
      WriteFile(dir / "older", MakeBytes(5 * KILL_PIECE_SIZE, 3));
      PieceSetOptions older;
      ASSERT_EQ(SplitFile(dir / "older", KILL_PIECE_SIZE, older).outcome, PieceSetOutcome::Written);
      for (const char* suffix : {".001", ".002", ".003", ".004", ".005", ".sha256"}) {
        fs::rename(dir / (std::string("older") + suffix), dir / (std::string("d") + suffix));
      }
      fs::remove(dir / "older");
    }

    // A process killed at the killAt-th position the split reports.
    EXPECT_EXIT(
        {
          EnableUnnamedTemporaryFiles(c.unnamed);
          struct : ProgressSink {
            // SIGKILL cannot be caught, so no destructor or cleanup runs in the child. `seen` is
            // raised before the comparison, so the first report is position 1; an `at` left at 0
            // would never match.
            void Moved(std::uint64_t, std::uint64_t, const std::string&) override {
              if (++seen == at) {
                ::kill(::getpid(), SIGKILL);
              }
            }
            int at = 0;
            int seen = 0;
          } killer;
          killer.at = killAt;
          InputFile file;
          static_cast<void>(file.Open(dir / "d"));
          FilePieceSource fromFile(file);
          test::FedPipe pipe(data);
          StreamPieceSource fromStream(pipe.ReadEnd());
          PieceSource& source = c.stream ? static_cast<PieceSource&>(fromStream) : fromFile;
          static_cast<void>(SplitIntoPieces(source, dir / "d", KILL_PIECE_SIZE, options, killer, {},
                                            {file.Identity()}));
          std::exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");

    EXPECT_EQ(ReadFile(dir / "d"), data);
    // This holds even at the fifth position, where the last block is reported: the first piece
    // must get its name only after that, so that the pieces already in place cannot pass for a
    // set.
    EXPECT_FALSE(FileExists(dir / "d.001"));
    EXPECT_FALSE(FileExists(dir / "d.sha256"));
    // The older set's pieces went before the first byte was written.
    EXPECT_FALSE(FileExists(dir / "d.004"));
    EXPECT_FALSE(FileExists(dir / "d.005"));
    // Every file left under an ordinary name is tried as the way into the set. Names that begin
    // with .kelvora- are the split's temporary files and are passed over.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename();
      if (name != "d" && !name.starts_with(".kelvora-")) {
        EXPECT_NE(Join(entry.path(), dir / "out").outcome, JoinOutcome::Joined) << name;
        EXPECT_FALSE(FileExists(dir / "out")) << name;
      }
    }

    // The next split in that folder leaves nothing of the killed one behind.
    options.replace = true;
    // The setting made inside EXPECT_EXIT changed only the child process, so the parent needs it
    // again here. It outlasts the call, hence the return to true for the tests that follow.
    EnableUnnamedTemporaryFiles(c.unnamed);
    const PieceSetResult again = SplitFile(dir / "d", KILL_PIECE_SIZE, options);
    EnableUnnamedTemporaryFiles(true);
    ASSERT_EQ(again.outcome, PieceSetOutcome::Written);
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path())) {
      names.push_back(entry.path().filename());
    }
    // A directory iterator gives no fixed order. The comparison with the exact list then shows
    // that neither temporary files nor older pieces remain beside the three new ones.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{"d", "d.001", "d.002", "d.003"};
    if (c.checked) {
      expected.push_back("d.sha256");
    }
    EXPECT_EQ(names, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, KilledPieceSplit,
    ::testing::Values(KillCase{"file", false, false, false, true},
                      KillCase{"file_checked", false, true, false, true},
                      KillCase{"stream", true, false, false, true},
                      KillCase{"stream_checked", true, true, false, true},
                      KillCase{"file_over_older_set", false, true, true, true},
                      KillCase{"stream_named_temporary", true, false, false, false}),
    [](const ::testing::TestParamInfo<KillCase>& param) { return param.param.label; });

// The same folder is used throughout: first a foreign file blocks the split, then replacing is
// allowed, then links are put at two of the set's names.
TEST(PieceSet, ReplacesNothingUnlessAllowedAndNeverThroughALink) {
  TempDir dir;
  const std::string data = MakeBytes(50000, 2);
  WriteFile(dir / "d", data);
  WriteFile(dir / "d.sha256", "someone's sums");
  PieceSetResult split = SplitFile(dir / "d", 20000);
  EXPECT_EQ(split.outcome, PieceSetOutcome::PiecesFailed);
  // The checksum file's name is held to the same rule as a piece's. The outer outcome says only
  // that the pieces failed; the reason is in `pieces.outcome` and the file in `path`.
  EXPECT_EQ(split.pieces.outcome, PieceSplitOutcome::PieceExists);
  EXPECT_EQ(split.path, dir / "d.sha256");
  EXPECT_FALSE(FileExists(dir / "d.001"));

  // Replacing: an earlier, longer set's pieces and recovery parts go.
  PieceSetOptions replace;
  replace.replace = true;
  // This split makes three pieces and no recovery parts, so neither .r01 nor .004 would be
  // overwritten. They have to be removed, or they would look like members of the new set.
  WriteFile(dir / "d.r01", "old");
  WriteFile(dir / "d.004", "old");
  split = SplitFile(dir / "d", 20000, replace);
  ASSERT_EQ(split.outcome, PieceSetOutcome::Written);
  EXPECT_FALSE(FileExists(dir / "d.r01"));
  EXPECT_FALSE(FileExists(dir / "d.004"));
  EXPECT_TRUE(RunIn(dir.Path(), "sha256sum -c --quiet d.sha256"));

  // A link at a name of the set is never written through, replacing or not.
  WriteFile(dir / "outside", "kept");
  // The regular piece goes first because create_symlink fails on a name that exists.
  fs::remove(dir / "d.002");
  fs::create_symlink(dir / "outside", dir / "d.002");
  split = SplitFile(dir / "d", 20000, replace);
  EXPECT_EQ(split.outcome, PieceSetOutcome::PiecesFailed);
  EXPECT_EQ(split.pieces.path, dir / "d.002");
  EXPECT_EQ(ReadFile(dir / "outside"), "kept");
  fs::create_symlink(dir / "outside", dir / "e.sha256");
  WriteFile(dir / "e", data);
  split = SplitFile(dir / "e", 20000, replace);
  EXPECT_EQ(split.outcome, PieceSetOutcome::PiecesFailed);
  // ELOOP is the system's error for opening a link when following it is ruled out, so the link
  // itself was refused and not the file it points to.
  EXPECT_EQ(split.error, ELOOP);
  EXPECT_EQ(ReadFile(dir / "outside"), "kept");
}

}  // namespace
}  // namespace kelvora
