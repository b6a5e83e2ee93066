// Replacing a file: private until it is in place, nothing named left by a killed run, and never
// over a file that appeared meanwhile unless replacing was allowed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/fs/file_io.h"
#include "engine/ops/piece_join.h"
#include "tests/support/test_support.h"

namespace kelvora::test {
namespace {

// Runs `body` with replacements written as files with no name, then under temporary names (as
// on a file system without such files), restoring the default afterwards.
void ForEachTemporaryKind(const std::function<void(bool unnamed)>& body) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary files" : "named temporary files");
    EnableUnnamedTemporaryFiles(unnamed);
    body(unnamed);
  }
  EnableUnnamedTemporaryFiles(true);
}

std::set<std::string> NamesIn(const TempDir& dir) {
  const std::vector<std::string> names = ListDirectory(dir.Path());
  return {names.begin(), names.end()};
}

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Two pieces of several copy blocks each, written into `dir`; their ranges, and the bytes they
// join to.
struct Pieces {
  std::vector<PieceRange> ranges;
  std::string joined;
};

Pieces WritePieces(const TempDir& dir, const std::string& stem, std::uint32_t seed) {
  Pieces pieces;
  for (const std::string suffix : {".001", ".002"}) {
    const std::string bytes = MakeBytes(300000, ++seed);
    WriteFile(dir / (stem + suffix), bytes);
    pieces.ranges.push_back(PieceRange{dir / (stem + suffix), 0, bytes.size(), std::nullopt});
    pieces.joined += bytes;
  }
  return pieces;
}

TEST(ReplacementFile, KeepsAPrivateFilePrivateThroughoutAndGivesItsMode) {
  ForEachTemporaryKind([](bool) {
    TempDir dir;
    const Pieces pieces = WritePieces(dir, "piece", 1);
    WriteFile(dir / "secret", "old");
    ASSERT_EQ(::chmod((dir / "secret").c_str(), 0600), 0);
    int calls = 0;
    int readableByOthers = 0;
    const auto scan = [&] {
      ++calls;
      for (const std::string& name : NamesIn(dir)) {
        if (name.rfind("piece", 0) != 0 && (ModeOf(dir / name) & 077) != 0) {
          ++readableByOthers;
        }
      }
      EXPECT_EQ(ReadFile(dir / "secret"), "old");
      return true;
    };
    ASSERT_EQ(JoinPiecesToFile(pieces.ranges, dir / "secret", true, Nobody(), scan).outcome,
              JoinOutcome::Joined);
    EXPECT_GT(calls, 2);
    EXPECT_EQ(readableByOthers, 0);
    EXPECT_EQ(ModeOf(dir / "secret"), 0600u);
    EXPECT_EQ(ReadFile(dir / "secret"), pieces.joined);
  });
}

TEST(ReplacementFile, GivesANewFileTheModeOfAFileCreatedThere) {
  ForEachTemporaryKind([](bool) {
    TempDir dir;
    const Pieces pieces = WritePieces(dir, "piece", 1);
    const mode_t saved = ::umask(027);
    const JoinResult result = JoinPiecesToFile(pieces.ranges, dir / "new", false, Nobody());
    ::umask(saved);
    ASSERT_EQ(result.outcome, JoinOutcome::Joined);
    EXPECT_EQ(ModeOf(dir / "new"), 0640u);
  });
}

// A join that is killed after some blocks, in a child process; the parent sees what it left.
TEST(ReplacementFile, KilledJoinLeavesNothingNamedOrTheNextRunRemovesIt) {
  struct Case {
    const char* name;
    bool outputExists;
  };
  for (const Case c : {Case{"new output", false}, Case{"replacing an output", true}}) {
    SCOPED_TRACE(c.name);
    ForEachTemporaryKind([&](bool unnamed) {
      TempDir dir;
      const Pieces pieces = WritePieces(dir, "piece", 1);
      if (c.outputExists) {
        WriteFile(dir / "out", "old");
      }
      const std::set<std::string> before = NamesIn(dir);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        int calls = 0;
        static_cast<void>(JoinPiecesToFile(pieces.ranges, dir / "out", true, Nobody(), [&] {
          if (++calls == 3) {
            ::raise(SIGKILL);
          }
          return true;
        }));
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      if (c.outputExists) {
        EXPECT_EQ(ReadFile(dir / "out"), "old");
      }
      if (unnamed) {
        EXPECT_EQ(NamesIn(dir), before);
        return;
      }
      // Under a temporary name the killed run leaves one, which no process holds any more.
      EXPECT_EQ(NamesIn(dir).size(), before.size() + 1);
      ReplacementFile next;
      ASSERT_TRUE(next.Create(dir / "other"));
      next.Discard();
      EXPECT_EQ(NamesIn(dir), before);
    });
  }
}

// Only what this program can show it made is removed as a leftover: a file of the temporaries'
// name pattern that carries no mark, or the mark of another file (a copy of a leftover), stays,
// and so does the path being written.
TEST(ReplacementFile, RemovesNoFileThatOnlyLooksLikeATemporary) {
  ForEachTemporaryKind([&](bool /*unnamed*/) {
    TempDir dir;
    WriteFile(dir / ".kelvora-backup", "the user's backup");
    WriteFile(dir / ".kelvora-xx.bin", "a source to split");
    WriteFile(dir / ".kelvora-copied", "a copy of a leftover");
    struct stat other {};
    ASSERT_EQ(::stat((dir / ".kelvora-backup").c_str(), &other), 0);
    const std::string foreignMark =
        std::to_string(other.st_dev) + ":" + std::to_string(other.st_ino);
    // Where the file system keeps no such attribute nothing carries a mark at all.
    static_cast<void>(::setxattr((dir / ".kelvora-copied").c_str(), "user.kelvora.temporary",
                                 foreignMark.data(), foreignMark.size(), 0));
    const std::set<std::string> before = NamesIn(dir);

    ReplacementFile next;
    ASSERT_TRUE(next.Create(dir / "other"));
    ASSERT_TRUE(next.Commit());
    ReplacementFile named;
    ASSERT_TRUE(named.Create(dir / ".kelvora-abcdef"));
    ASSERT_TRUE(named.Commit());
    ReplacementFile again;
    ASSERT_TRUE(again.Create(dir / "third"));
    again.Discard();

    std::set<std::string> expected = before;
    expected.insert({"other", ".kelvora-abcdef"});
    EXPECT_EQ(NamesIn(dir), expected);
    EXPECT_EQ(ReadFile(dir / ".kelvora-backup"), "the user's backup");
  });
}

TEST(ReplacementFile, KeepsTheTemporaryFileOfARunningReplacement) {
  ForEachTemporaryKind([](bool) {
    TempDir dir;
    ReplacementFile first;
    ASSERT_TRUE(first.Create(dir / "first"));
    const std::set<std::string> during = NamesIn(dir);
    ReplacementFile second;
    ASSERT_TRUE(second.Create(dir / "second"));
    second.Discard();
    EXPECT_EQ(NamesIn(dir), during);
    ASSERT_TRUE(first.File().Write("data", 4));
    ASSERT_TRUE(first.Commit());
    EXPECT_EQ(ReadFile(dir / "first"), "data");
    EXPECT_EQ(NamesIn(dir), std::set<std::string>{"first"});
  });
}

// The second of two joins to the same new output, both without replacing, fails and keeps the
// first's file, whichever started first.
TEST(JoinPiecesToFile, SecondOfTwoJoinsToOneNewOutputFailsAndKeepsTheFirst) {
  ForEachTemporaryKind([](bool) {
    TempDir dir;
    const Pieces slow = WritePieces(dir, "slow", 1);
    const Pieces fast = WritePieces(dir, "fast", 10);
    JoinOutcome fastOutcome = JoinOutcome::Cancelled;
    bool started = false;
    const auto runFastOnce = [&] {
      if (!started) {
        started = true;
        fastOutcome = JoinPiecesToFile(fast.ranges, dir / "out", false, Nobody()).outcome;
      }
      return true;
    };
    const JoinResult slowResult =
        JoinPiecesToFile(slow.ranges, dir / "out", false, Nobody(), runFastOnce);
    EXPECT_EQ(fastOutcome, JoinOutcome::Joined);
    EXPECT_EQ(slowResult.outcome, JoinOutcome::OutputExists);
    EXPECT_EQ(slowResult.error, EEXIST);
    EXPECT_EQ(ReadFile(dir / "out"), fast.joined);
    EXPECT_EQ(NamesIn(dir).size(), 5u);  // the four pieces and the output
  });
}

TEST(ReplacementFile, RefusedReplacingFailsWhereThePathNamesAnything) {
  TempDir dir;
  WriteFile(dir / "file", "kept");
  ASSERT_EQ(::symlink((dir / "planted").c_str(), (dir / "dangling").c_str()), 0);
  for (const std::string name : {"file", "dangling"}) {
    SCOPED_TRACE(name);
    ReplacementFile replacement;
    EXPECT_FALSE(replacement.Create(dir / name, Replacing::Refused));
    EXPECT_EQ(replacement.Error(), EEXIST);
  }
  EXPECT_EQ(ReadFile(dir / "file"), "kept");
  EXPECT_EQ(NamesIn(dir), (std::set<std::string>{"dangling", "file"}));
}

// The writeback of closed files holds them open for a while on its own thread; once it is
// finished nothing keeps their file system busy, so a medium can be unmounted.
TEST(OutputFile, ClosedFilesHoldNoFileSystemOnceTheirWritebackIsFinished) {
  TempDir dir;
  const std::string medium = dir / "medium";
  ASSERT_EQ(::mkdir(medium.c_str(), 0700), 0);
  if (::mount("kelvora-test", medium.c_str(), "tmpfs", 0, "size=4m") != 0) {
    GTEST_SKIP() << "this machine does not allow mounting";
  }
  for (int k = 0; k < 20; ++k) {
    OutputFile part;
    ASSERT_TRUE(part.Create(medium + "/part" + std::to_string(k)));
    ASSERT_TRUE(part.Write("data", 4));
    ASSERT_TRUE(part.Close());
  }
  FinishWriteback();
  const bool unmounted = ::umount2(medium.c_str(), 0) == 0;
  if (!unmounted) {
    ::umount2(medium.c_str(), MNT_DETACH);
  }
  EXPECT_TRUE(unmounted) << std::strerror(errno);
}

}  // namespace
}  // namespace kelvora::test
